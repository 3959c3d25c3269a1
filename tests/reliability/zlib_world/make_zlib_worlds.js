// Writes the zlib worlds beside this script, each a folder holding level.dat and db/, the way
// the game's own LevelDB does, using npm's leveldb-zlib (an independent build of the game's
// LevelDB). Run once by hand to renew the committed copies:
//   npm install --prefix /tmp/zlib-tool leveldb-zlib@1.2.0
//   NODE_PATH=/tmp/zlib-tool/node_modules node make_zlib_worlds.js
// It needs python3 for retype_table.py and table_blocks.py. The worlds:
//   compacted           two tables after compactions, a new key, an overwrite and a delete in
//                       the log, and a map record far larger than a block
//   plain_first_blocks  one table whose first 12 data blocks hold random bytes, stored raw
//                       (type 0), and whose later data blocks are compressed (type 4)
//   log_only            every key in the log, no table yet
//   zlib_stream         two tables whose blocks are retyped to zlib streams (type 2)
//   unknown_type        one table whose fourth data block is retyped to type 7, with a valid
//                       checksum; leveldb-zlib cannot read it
// Each world is read back on a copy, by iteration and by a get of every key, and must give
// exactly what was written; the script then prints its keys, tables and block types.
const { execFileSync } = require('child_process')
const fs = require('fs')
const os = require('os')
const path = require('path')
const { LevelDB } = require('leveldb-zlib')
const { levelDat } = require('./level_dat')
const { readKeys } = require('./read_keys')

const CHUNK_VERSION = 0x2c
const DATA_2D = 0x2d
const SUBCHUNK = 0x2f
const FINALIZED = 0x36

// Chunk keys: two little-endian coordinates, a tag, and for subchunks the subchunk's index.
function chunkKey (x, z, tag, index) {
  const key = Buffer.alloc(index === undefined ? 9 : 10)
  key.writeInt32LE(x, 0)
  key.writeInt32LE(z, 4)
  key.writeUInt8(tag, 8)
  if (index !== undefined) key.writeUInt8(index, 9)
  return key
}


// xorshift32, so that every run writes the same values.
function generator (start) {
  let state = start >>> 0 || 1
  const next = () => {
    state ^= state << 13
    state >>>= 0
    state ^= state >>> 17
    state ^= state << 5
    state >>>= 0
    return state
  }
  return {
    next,
    bytes (size) {
      const out = Buffer.alloc(size)
      for (let i = 0; i < size; i++) out[i] = next() & 0xff
      return out
    },
    // Runs of a few block ids, compressing about like the game's subchunks.
    runs (size) {
      const out = Buffer.alloc(size)
      for (let i = 0; i < size;) {
        const run = 1 + next() % 40
        out.fill(next() % 6, i, Math.min(size, i + run))
        i += run
      }
      return out
    }
  }
}

// Puts and deletes on the database, remembering what a reader must find afterwards.
function recorder (db, expected) {
  return {
    async put (key, value) {
      key = Buffer.from(key)
      await db.put(key, value)
      expected.set(key.toString('hex'), value)
    },
    async delete (key) {
      await db.delete(key)
      expected.delete(key.toString('hex'))
    },
    async compact (start, end) {
      await db.compactRange(start, end)
    }
  }
}

async function putChunks (db, random, xs, zs) {
  for (const x of xs) {
    for (const z of zs) {
      await db.put(chunkKey(x, z, CHUNK_VERSION), Buffer.from([40]))
      await db.put(chunkKey(x, z, DATA_2D), random.runs(768))
      for (let y = 0; y < 2; y++) {
        await db.put(chunkKey(x, z, SUBCHUNK, y), random.runs(1024 + random.next() % 3072))
      }
      await db.put(chunkKey(x, z, FINALIZED), Buffer.from([2, 0, 0, 0]))
    }
  }
}

async function putGlobals (db, random) {
  await db.put('~local_player', random.runs(400))
  await db.put('BiomeData', random.runs(300))
  await db.put('Overworld', Buffer.alloc(200, 'overworld '))
  await db.put('mobevents', Buffer.alloc(60, 1))
  await db.put('map_-4294967295', random.runs(6000))
  await db.put('map_-8589934591', random.runs(2500))
}

function range (from, to) {
  const out = []
  for (let i = from; i <= to; i++) out.push(i)
  return out
}

const all = [Buffer.from([0]), Buffer.alloc(16, 0xff)]
const negativeX = [Buffer.from([0x80]), Buffer.alloc(16, 0xff)]

const worlds = [
  {
    name: 'compacted',
    async fill (db, random) {
      await putGlobals(db, random)
      // A whole map's colours in one record, far larger than a block.
      await db.put('map_-12884901887', random.runs(65536))
      await putChunks(db, random, range(0, 4), range(-4, 4))
      await db.compact(...all)
      await putChunks(db, random, range(-4, -1), range(-4, 4))
      await db.compact(...negativeX)
      await db.put('map_-77', random.runs(1500))
      await db.put('~local_player', random.runs(420))
      await db.delete(chunkKey(1, 1, FINALIZED))
    }
  },
  {
    name: 'plain_first_blocks',
    async fill (db, random) {
      // x = 0 sorts first; 60 values of 1000 random bytes fill the first 12 blocks.
      for (const z of range(0, 11)) {
        for (let y = 0; y < 5; y++) await db.put(chunkKey(0, z, SUBCHUNK, y), random.bytes(1000))
      }
      await putChunks(db, random, range(1, 3), range(-3, 3))
      await putGlobals(db, random)
      await db.compact(...all)
    }
  },
  {
    name: 'log_only',
    async fill (db, random) {
      await db.put('~local_player', random.runs(400))
      await db.put('map_-4294967295', random.runs(3000))
      await db.put('map_-8589934591', random.runs(1000))
      for (const x of [-1, 0]) {
        for (const z of [-1, 0]) {
          await db.put(chunkKey(x, z, CHUNK_VERSION), Buffer.from([40]))
          await db.put(chunkKey(x, z, SUBCHUNK, 0), random.runs(1500))
        }
      }
      await db.put('~local_player', random.runs(410))
      await db.delete(chunkKey(-1, 0, SUBCHUNK, 0))
    }
  },
  {
    name: 'zlib_stream',
    retype: ['2'],
    async fill (db, random) {
      await putGlobals(db, random)
      await putChunks(db, random, range(0, 2), range(-2, 2))
      await db.compact(...all)
      await putChunks(db, random, range(-2, -1), range(-2, 2))
      await db.compact(...negativeX)
      await db.put('map_-77', random.runs(1500))
    }
  },
  {
    name: 'unknown_type',
    retype: ['7', '--block', '3'],
    readable: false,
    async fill (db, random) {
      await putGlobals(db, random)
      await putChunks(db, random, range(0, 2), range(-2, 2))
      await db.compact(...all)
    }
  }
]

// Opens a copy of the database and gets every key; returns the first failure, or null.
async function getEach (dir, expected) {
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'zlib-world-'))
  const copy = path.join(temp, 'db')
  fs.cpSync(dir, copy, { recursive: true })
  const db = new LevelDB(copy)
  try {
    await db.open()
    const failures = []
    for (const [hex, value] of expected) {
      try {
        const found = await db.get(Buffer.from(hex, 'hex'))
        if (!found || !found.equals(value)) failures.push(`${hex}: wrong value`)
      } catch (error) {
        failures.push(`${hex}: ${error.message}`)
      }
    }
    return failures
  } finally {
    await db.close()
    fs.rmSync(temp, { recursive: true, force: true })
  }
}

function sameEntries (entries, expected) {
  if (entries.length !== expected.size) return false
  return entries.every(([key, value]) => {
    const wanted = expected.get(key.toString('hex'))
    return wanted !== undefined && wanted.equals(value)
  })
}

function describeTables (dir) {
  const tables = fs.readdirSync(dir).filter((name) => name.endsWith('.ldb')).sort()
  return tables.map((name) => {
    const script = path.join(__dirname, 'table_blocks.py')
    const lines = execFileSync('python3', [script, path.join(dir, name)]).toString().trim()
      .split('\n')
    const types = {}
    for (const line of lines) {
      const [role, , , type] = line.split(' ')
      types[role] = types[role] || {}
      types[role][type] = (types[role][type] || 0) + 1
    }
    const shown = Object.entries(types).map(([role, counts]) =>
      `${role} ${Object.entries(counts).map(([type, n]) => `${n}x${type}`).join(',')}`)
    return `${name}: ${shown.join('; ')}`
  })
}

function folderSize (dir) {
  let size = 0
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name)
    size += entry.isDirectory() ? folderSize(file) : fs.statSync(file).size
  }
  return size
}

async function makeWorld (world, start) {
  const folder = path.join(__dirname, world.name)
  const dir = path.join(folder, 'db')
  fs.rmSync(folder, { recursive: true, force: true })
  fs.mkdirSync(folder)
  fs.writeFileSync(path.join(folder, 'level.dat'), levelDat(`Zlib world ${world.name}`))
  const db = new LevelDB(dir, { createIfMissing: true })
  await db.open()
  const expected = new Map()
  await world.fill(recorder(db, expected), generator(start))
  await db.close()
  // LOG holds only timestamps and notes; without it a renewed copy is identical.
  fs.rmSync(path.join(dir, 'LOG'), { force: true })
  if (world.retype) {
    execFileSync('python3', [path.join(__dirname, 'retype_table.py'), dir, ...world.retype])
  }
  const report = [`${world.name}: ${folderSize(folder)} bytes, ${expected.size} keys`]
  let entries = null
  try {
    entries = await readKeys(dir)
  } catch (error) {
    if (world.readable !== false) throw error
    report.push(`  reading fails: ${error.message}`)
  }
  const failures = await getEach(dir, expected)
  if (world.readable === false) {
    if (entries || !failures.length) throw new Error(`${world.name} reads back`)
    report.push(`  get fails for ${failures.length} keys, e.g. ${failures[0]}`)
  } else {
    if (!sameEntries(entries, expected)) throw new Error(`${world.name} reads back changed`)
    if (failures.length) throw new Error(`${world.name}: get ${failures[0]}`)
  }
  for (const line of describeTables(dir)) report.push(`  ${line}`)
  console.log(report.join('\n'))
}

async function main () {
  for (const [i, world] of worlds.entries()) await makeWorld(world, 0x9e3779b9 + i)
}

main().catch((error) => { console.error(error); process.exit(1) })
