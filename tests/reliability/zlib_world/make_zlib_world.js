// Writes the world in ./world the way the game's own LevelDB does, with zlib-compressed tables,
// using npm's leveldb-zlib (an independent build of the game's LevelDB). Run once by hand to
// renew the committed copy:
//   npm install --prefix /tmp/zlib-tool leveldb-zlib
//   NODE_PATH=/tmp/zlib-tool/node_modules node make_zlib_world.js
// The keys are game-like: text keys, chunk keys (two little-endian coordinates and a tag), and a
// map record's key; most go into a table, the last few stay in the log.
const fs = require('fs')
const path = require('path')
const { LevelDB } = require('leveldb-zlib')
const { levelDat } = require('./level_dat')

const world = path.join(__dirname, 'world')

function chunkKey (x, z, tag) {
  const key = Buffer.alloc(9)
  key.writeInt32LE(x, 0)
  key.writeInt32LE(z, 4)
  key.writeUInt8(tag, 8)
  return key
}

async function main () {
  fs.rmSync(world, { recursive: true, force: true })
  fs.mkdirSync(world)
  fs.writeFileSync(path.join(world, 'level.dat'), levelDat('Zlib world'))
  const db = new LevelDB(path.join(world, 'db'), { createIfMissing: true })
  await db.open()
  await db.put('~local_player', Buffer.alloc(400, 'player '))
  await db.put('BiomeData', Buffer.alloc(300, 7))
  await db.put('Overworld', Buffer.alloc(200, 'overworld '))
  await db.put('mobevents', Buffer.alloc(60, 1))
  for (let x = -3; x <= 3; x++) {
    for (let z = -3; z <= 3; z++) {
      await db.put(chunkKey(x, z, 0x2c), Buffer.alloc(900, x * 7 + z))
      await db.put(chunkKey(x, z, 0x76), Buffer.from([40]))
    }
  }
  await db.put('map_-4294967295', Buffer.alloc(6000, 3))
  await db.compactRange(Buffer.from([0]), Buffer.from([0xff, 0xff, 0xff, 0xff]))
  await db.put('map_-77', Buffer.alloc(5000, 9))
  await db.put('portals', Buffer.alloc(80, 2))
  await db.close()
  // Counted on a copy: opening the world would move the log's records into a table.
  const copy = fs.mkdtempSync(path.join(require('os').tmpdir(), 'zlib-world-'))
  fs.cpSync(path.join(world, 'db'), copy, { recursive: true })
  let keys = 0
  const reader = new LevelDB(copy)
  await reader.open()
  const iterator = reader.getIterator({ keyAsBuffer: true, valueAsBuffer: true })
  while (await iterator.next()) keys++
  await iterator.end()
  await reader.close()
  fs.rmSync(copy, { recursive: true, force: true })
  console.log(`wrote ${world}: ${keys} keys`)
}

main().catch((error) => { console.error(error); process.exit(1) })
