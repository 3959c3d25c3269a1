// A little-endian NBT level.dat as the game writes one: an 8-byte header (storage version 10 and
// the compound's length) and a compound with a worldStartCount (Long) and a LevelName (String).
function levelDat (title) {
  const name = Buffer.from('worldStartCount')
  const levelName = Buffer.from('LevelName')
  const text = Buffer.from(title)
  const parts = [Buffer.from([0x0a, 0, 0])]
  const long = Buffer.alloc(3 + name.length + 8)
  long.writeUInt8(4, 0)
  long.writeUInt16LE(name.length, 1)
  name.copy(long, 3)
  long.writeBigInt64LE(4294967295n, 3 + name.length)
  parts.push(long)
  const string = Buffer.alloc(3 + levelName.length + 2 + text.length)
  string.writeUInt8(8, 0)
  string.writeUInt16LE(levelName.length, 1)
  levelName.copy(string, 3)
  string.writeUInt16LE(text.length, 3 + levelName.length)
  text.copy(string, 5 + levelName.length)
  parts.push(string, Buffer.from([0]))
  const compound = Buffer.concat(parts)
  const header = Buffer.alloc(8)
  header.writeUInt32LE(10, 0)
  header.writeUInt32LE(compound.length, 4)
  return Buffer.concat([header, compound])
}

module.exports = { levelDat }
