"""Rewrites the data blocks of a LevelDB database's tables in another block type.

    python3 retype_table.py DB_DIR TYPE [--table NAME] [--block INDEX]

TYPE 0 stores a block's contents as they are, 2 as a zlib stream, 4 as raw deflate; any other
type byte stores the contents as they are under that byte, a block no reader can decode but
whose checksum matches. Every table in DB_DIR is rewritten unless --table names one (e.g.
000005.ldb); every data block is retyped unless --block picks one by its place in the index
(0 is the first). The other data blocks keep their stored bytes. When every data block goes to
type 2 or 4, a compressed index or metaindex is compressed the same way; otherwise they keep
their types.

The index and metaindex are rebuilt with the new block handles, the bloom filter is rebuilt
for the new block offsets (after checking that the same code reproduces the old filter), and
the table sizes in the current MANIFEST are updated so that the database still opens.
"""

import argparse
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # no __pycache__ beside the fixtures
import table_blocks as tb  # noqa: E402

FILTER_BASE_LG = 11
LOG_BLOCK_SIZE = 32768
LOG_HEADER_SIZE = 7
FULL, FIRST, MIDDLE, LAST = 1, 2, 3, 4


def bloom_hash(data):
    m = 0xC6A4A793
    h = (0xBC9F1D34 ^ (len(data) * m)) & 0xFFFFFFFF
    whole = len(data) - len(data) % 4
    for pos in range(0, whole, 4):
        (word,) = struct.unpack("<I", data[pos : pos + 4])
        h = ((h + word) * m) & 0xFFFFFFFF
        h ^= h >> 16
    tail = data[whole:]
    if tail:
        for shift, byte in enumerate(tail):
            h = (h + (byte << (8 * shift))) & 0xFFFFFFFF
        h = (h * m) & 0xFFFFFFFF
        h ^= h >> 24
    return h


def bloom_filter(keys, bits_per_key):
    probes = max(1, min(30, int(bits_per_key * 0.69)))
    bits = max(64, len(keys) * bits_per_key)
    size = (bits + 7) // 8
    bits = size * 8
    array = bytearray(size)
    for key in keys:
        h = bloom_hash(key)
        delta = ((h >> 17) | (h << 15)) & 0xFFFFFFFF
        for _ in range(probes):
            position = h % bits
            array[position // 8] |= 1 << (position % 8)
            h = (h + delta) & 0xFFFFFFFF
    return bytes(array) + bytes([probes])


def filter_block(blocks, end, bits_per_key):
    """Builds a filter block from (offset, user keys) of each data block and the offset past
    the last one, generating the filters at the same points as the table writer."""
    result = bytearray()
    offsets = []
    pending = []

    def generate():
        offsets.append(len(result))
        if pending:
            result.extend(bloom_filter(pending, bits_per_key))
            pending.clear()

    def start_block(offset):
        while offset >> FILTER_BASE_LG > len(offsets):
            generate()

    for offset, keys in blocks:
        start_block(offset)
        pending.extend(keys)
    start_block(end)
    if pending:
        generate()
    array_offset = len(result)
    for offset in offsets:
        result += struct.pack("<I", offset)
    result += struct.pack("<I", array_offset) + bytes([FILTER_BASE_LG])
    return bytes(result)


def filter_bits_per_key(old_filter, blocks, end):
    for bits_per_key in range(1, 64):
        if filter_block(blocks, end, bits_per_key) == old_filter:
            return bits_per_key
    raise ValueError("cannot reproduce the table's filter block")


def stored_checked(table, handle):
    stored, block_type, ok = tb.stored_block(table, handle)
    if not ok:
        raise ValueError("checksum mismatch in block at %d" % handle[0])
    return stored, block_type


def retype_table(table, new_type, block=None):
    """Returns the table rewritten with its data blocks (or only data block `block`) retyped."""
    metaindex, index = tb.read_footer(table)
    index_stored, index_type = stored_checked(table, index)
    index_entries = list(tb.block_entries(tb.decode_contents(index_stored, index_type)))
    if block is not None and not 0 <= block < len(index_entries):
        raise ValueError("table has %d data blocks, no block %d" % (len(index_entries), block))
    meta_stored, meta_type = stored_checked(table, metaindex)
    meta_entries = list(tb.block_entries(tb.decode_contents(meta_stored, meta_type)))

    out = bytearray()
    new_index = []
    old_keys = []
    new_keys = []
    old_end = 0
    for number, (separator, value) in enumerate(index_entries):
        handle, _ = tb.read_handle(value, 0)
        stored, block_type = stored_checked(table, handle)
        contents = tb.decode_contents(stored, block_type)
        user_keys = [key[:-8] for key, _ in tb.block_entries(contents)]
        old_keys.append((handle[0], user_keys))
        old_end = handle[0] + handle[1] + tb.TRAILER_SIZE
        new_keys.append((len(out), user_keys))
        if block is None or number == block:
            stored, block_type = tb.encode_contents(contents, new_type), new_type
        new_index.append((separator, tb.write_handle((len(out), len(stored)))))
        out += tb.block_with_trailer(stored, block_type)

    new_meta = []
    for name, value in meta_entries:
        handle, _ = tb.read_handle(value, 0)
        stored, block_type = stored_checked(table, handle)
        if name.startswith(b"filter."):
            old_filter = tb.decode_contents(stored, block_type)
            bits_per_key = filter_bits_per_key(old_filter, old_keys, old_end)
            stored, block_type = filter_block(new_keys, len(out), bits_per_key), 0
        new_meta.append((name, tb.write_handle((len(out), len(stored)))))
        out += tb.block_with_trailer(stored, block_type)

    compressed = block is None and new_type in (2, 4)

    def append_block(entries, old_type):
        block_type = new_type if compressed and old_type in (2, 4) else old_type
        stored = tb.encode_contents(tb.build_block(entries), block_type)
        handle = (len(out), len(stored))
        out.extend(tb.block_with_trailer(stored, block_type))
        return handle

    new_metaindex = append_block(new_meta, meta_type)
    new_index_handle = append_block(new_index, index_type)
    out += tb.write_footer(new_metaindex, new_index_handle)
    return bytes(out)


def read_log(data):
    """Returns the records of a LevelDB log file."""
    records = []
    pending = None
    pos = 0
    while pos + LOG_HEADER_SIZE <= len(data):
        left = LOG_BLOCK_SIZE - pos % LOG_BLOCK_SIZE
        if left < LOG_HEADER_SIZE:
            pos += left
            continue
        crc, length, kind = struct.unpack("<IHB", data[pos : pos + LOG_HEADER_SIZE])
        if kind == 0 and length == 0:
            pos += left
            continue
        payload = data[pos + LOG_HEADER_SIZE : pos + LOG_HEADER_SIZE + length]
        if len(payload) != length or length > left - LOG_HEADER_SIZE:
            raise ValueError("truncated log record at %d" % pos)
        if tb.mask_crc(tb.crc32c(bytes([kind]) + payload)) != crc:
            raise ValueError("log record checksum mismatch at %d" % pos)
        pos += LOG_HEADER_SIZE + length
        if kind == FULL and pending is None:
            records.append(payload)
        elif kind == FIRST and pending is None:
            pending = payload
        elif kind in (MIDDLE, LAST) and pending is not None:
            pending += payload
            if kind == LAST:
                records.append(pending)
                pending = None
        else:
            raise ValueError("unexpected log record type %d at %d" % (kind, pos))
    if pending is not None:
        raise ValueError("log ends inside a record")
    return records


def write_log(records):
    out = bytearray()
    for record in records:
        begin = True
        left = record
        while True:
            room = LOG_BLOCK_SIZE - len(out) % LOG_BLOCK_SIZE
            if room < LOG_HEADER_SIZE:
                out += bytes(room)
                room = LOG_BLOCK_SIZE
            fragment = left[: room - LOG_HEADER_SIZE]
            left = left[len(fragment) :]
            end = not left
            kind = FULL if begin and end else FIRST if begin else LAST if end else MIDDLE
            crc = tb.mask_crc(tb.crc32c(bytes([kind]) + fragment))
            out += struct.pack("<IHB", crc, len(fragment), kind) + fragment
            begin = False
            if end:
                break
    return bytes(out)


def resize_files(edit, sizes):
    """Returns a VersionEdit with the sizes of the files in `sizes` (number -> size) replaced."""
    out = bytearray()
    pos = 0

    def take_varint():
        nonlocal pos
        start = pos
        value, pos = tb.read_varint(edit, pos)
        out.extend(edit[start:pos])
        return value

    def take_string():
        nonlocal pos
        length = take_varint()
        if pos + length > len(edit):
            raise ValueError("truncated string in version edit")
        out.extend(edit[pos : pos + length])
        pos += length

    while pos < len(edit):
        tag = take_varint()
        if tag == 1:
            take_string()
        elif tag in (2, 3, 4, 9):
            take_varint()
        elif tag == 5:
            take_varint()
            take_string()
        elif tag == 6:
            take_varint()
            take_varint()
        elif tag == 7:
            take_varint()
            number = take_varint()
            start = len(out)
            take_varint()
            if number in sizes:
                del out[start:]
                out.extend(tb.write_varint(sizes[number]))
            take_string()
            take_string()
        else:
            raise ValueError("unknown version edit tag %d" % tag)
    return bytes(out)


def write_atomically(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def retype_database(db_dir, new_type, table_name=None, block=None):
    names = sorted(n for n in os.listdir(db_dir) if n.endswith((".ldb", ".sst")))
    if table_name is not None:
        if table_name not in names:
            raise ValueError("no table %s in %s" % (table_name, db_dir))
        names = [table_name]
    if not names:
        raise ValueError("no tables in %s" % db_dir)
    sizes = {}
    for name in names:
        path = os.path.join(db_dir, name)
        with open(path, "rb") as f:
            table = retype_table(f.read(), new_type, block)
        write_atomically(path, table)
        sizes[int(name.split(".")[0])] = len(table)
    with open(os.path.join(db_dir, "CURRENT")) as f:
        manifest = os.path.join(db_dir, f.read().strip())
    with open(manifest, "rb") as f:
        records = read_log(f.read())
    write_atomically(manifest, write_log([resize_files(r, sizes) for r in records]))
    return sizes


def main(argv):
    parser = argparse.ArgumentParser(description="Retypes the data blocks of LevelDB tables.")
    parser.add_argument("db_dir")
    parser.add_argument("type", type=int, choices=range(256), metavar="TYPE")
    parser.add_argument("--table", help="only this table file, e.g. 000005.ldb")
    parser.add_argument("--block", type=int, help="only this data block, 0 for the first")
    args = parser.parse_args(argv[1:])
    try:
        sizes = retype_database(args.db_dir, args.type, args.table, args.block)
    except (OSError, ValueError, zlib.error) as error:
        print("retype_table: %s" % error, file=sys.stderr)
        return 1
    for number, size in sorted(sizes.items()):
        print("%06d %d" % (number, size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
