// Lists every key of a LevelDB database with npm's leveldb-zlib, which reads the game's
// zlib-compressed tables:
//   NODE_PATH=/path/to/node_modules node read_keys.js [--values] DBDIR
// prints one line per key in key order, "<hex key> <hex sha256 of the value>", or with
// --values "<hex key> <hex value>". Opening a database writes to it (the log becomes a table),
// so it reads a copy of DBDIR made in a fresh temporary folder and leaves DBDIR untouched.
// Any failure is printed to stderr and exits 1.
const crypto = require('crypto')
const fs = require('fs')
const os = require('os')
const path = require('path')

async function readKeys (dir) {
  const { LevelDB } = require('leveldb-zlib')
  if (!fs.statSync(dir).isDirectory()) throw new Error(`${dir} is not a folder`)
  if (!fs.existsSync(path.join(dir, 'CURRENT'))) throw new Error(`${dir} holds no database`)
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'read-keys-'))
  const copy = path.join(temp, 'db')
  try {
    fs.cpSync(dir, copy, { recursive: true })
    const db = new LevelDB(copy, { createIfMissing: false })
    await db.open()
    // After a read error leveldb-zlib answers neither iterator.end() nor close(), so then the
    // database is left open and only its copy is removed.
    const iterator = db.getIterator({ keyAsBuffer: true, valueAsBuffer: true })
    const entries = []
    let entry
    while ((entry = await iterator.next())) entries.push([entry[1], entry[0]])
    await iterator.end()
    await db.close()
    return entries.sort((a, b) => Buffer.compare(a[0], b[0]))
  } finally {
    fs.rmSync(temp, { recursive: true, force: true })
  }
}

async function main (args) {
  const values = args[0] === '--values'
  if (values) args = args.slice(1)
  if (args.length !== 1) throw new Error('usage: node read_keys.js [--values] DBDIR')
  const lines = []
  for (const [key, value] of await readKeys(args[0])) {
    const shown = values
      ? value.toString('hex')
      : crypto.createHash('sha256').update(value).digest('hex')
    lines.push(`${key.toString('hex')} ${shown}\n`)
  }
  process.stdout.write(lines.join(''))
}

if (require.main === module) {
  // A callback the binding never makes would let node exit 0 with the listing unfinished.
  let finished = false
  process.on('beforeExit', () => {
    if (!finished) {
      console.error('read_keys: leveldb-zlib stopped answering')
      process.exit(1)
    }
  })
  main(process.argv.slice(2)).then(() => { finished = true }, (error) => {
    console.error(`read_keys: ${error.message || error}`)
    process.exit(1)
  })
}

module.exports = { readKeys }
