// Decodes a stored map record with npm's prismarine-nbt, a reader of the game's little-endian NBT
// written by nobody here:
//   NODE_PATH=/path/to/node_modules node decode_map.js RECORD_FILE
// prints "mapId=<n> width=<w> height=<h> colors=<hex sha256 of the 65,536 colour bytes>" and exits
// 0, or prints why it cannot and exits 1.
const crypto = require('crypto')
const fs = require('fs')
const nbt = require('prismarine-nbt')

async function main () {
  const { parsed, type } = await nbt.parse(fs.readFileSync(process.argv[2]), 'little')
  if (type !== 'little') throw new Error(`read as ${type} NBT, not little-endian`)
  const map = nbt.simplify(parsed)
  const colors = Buffer.from(map.colors.map((byte) => byte & 0xff))
  const hash = crypto.createHash('sha256').update(colors).digest('hex')
  console.log(`mapId=${map.mapId} width=${map.width} height=${map.height} colors=${hash}`)
}

main().catch((error) => { console.error(error.message); process.exit(1) })
