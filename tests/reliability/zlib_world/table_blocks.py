"""Lists the blocks of a LevelDB table file.

    python3 table_blocks.py FILE.ldb

Prints one line per block: its role (data, filter, meta, index or metaindex), offset, size
(without the 5-byte trailer), type byte and whether its checksum matches ("ok" or "bad").
Data blocks come first, in index order, then the metaindex's blocks, the index and the
metaindex. Exits 1 if a checksum does not match or the file cannot be parsed.

The parsing helpers are shared with retype_table.py.
"""

import struct
import sys
import zlib

TABLE_MAGIC = 0xDB4775248B80FB57
FOOTER_SIZE = 48
TRAILER_SIZE = 5
MASK_DELTA = 0xA282EAD8


def _crc32c_table():
    table = []
    for n in range(256):
        crc = n
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
        table.append(crc)
    return table


_CRC_TABLE = _crc32c_table()


def crc32c(data, crc=0):
    crc ^= 0xFFFFFFFF
    for byte in data:
        crc = _CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


def mask_crc(crc):
    return (((crc >> 15) | (crc << 17)) + MASK_DELTA) & 0xFFFFFFFF


def read_varint(data, pos):
    result = 0
    shift = 0
    while True:
        if pos >= len(data) or shift > 63:
            raise ValueError("truncated varint")
        byte = data[pos]
        pos += 1
        result |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return result, pos
        shift += 7


def write_varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def read_handle(data, pos):
    offset, pos = read_varint(data, pos)
    size, pos = read_varint(data, pos)
    return (offset, size), pos


def write_handle(handle):
    return write_varint(handle[0]) + write_varint(handle[1])


def read_footer(table):
    if len(table) < FOOTER_SIZE:
        raise ValueError("file too short for a table footer")
    footer = table[-FOOTER_SIZE:]
    (magic,) = struct.unpack("<Q", footer[40:])
    if magic != TABLE_MAGIC:
        raise ValueError("bad table magic %#x" % magic)
    metaindex, pos = read_handle(footer, 0)
    index, _ = read_handle(footer, pos)
    return metaindex, index


def write_footer(metaindex, index):
    handles = write_handle(metaindex) + write_handle(index)
    return handles.ljust(40, b"\0") + struct.pack("<Q", TABLE_MAGIC)


def stored_block(table, handle):
    """Returns (stored bytes, type byte, checksum matches) for the block at handle."""
    offset, size = handle
    end = offset + size + TRAILER_SIZE
    if end > len(table) - FOOTER_SIZE:
        raise ValueError("block at %d+%d runs past the footer" % (offset, size))
    stored = table[offset : offset + size]
    block_type = table[offset + size]
    (expected,) = struct.unpack("<I", table[offset + size + 1 : end])
    return stored, block_type, mask_crc(crc32c(table[offset : offset + size + 1])) == expected


def decode_contents(stored, block_type):
    if block_type == 0:
        return stored
    if block_type == 2:
        return zlib.decompress(stored)
    if block_type == 4:
        decompressor = zlib.decompressobj(-15)
        contents = decompressor.decompress(stored) + decompressor.flush()
        if not decompressor.eof:
            raise ValueError("truncated raw deflate block")
        return contents
    raise ValueError("unknown block type %d" % block_type)


def encode_contents(contents, block_type):
    if block_type == 0:
        return contents
    if block_type == 2:
        return zlib.compress(contents)
    if block_type == 4:
        compressor = zlib.compressobj(wbits=-15)
        return compressor.compress(contents) + compressor.flush()
    # Any other type byte keeps the contents as they are.
    return contents


def block_with_trailer(stored, block_type):
    crc = mask_crc(crc32c(stored + bytes([block_type])))
    return stored + bytes([block_type]) + struct.pack("<I", crc)


def block_entries(contents):
    """Yields (key, value) for each entry of a block's contents."""
    if len(contents) < 4:
        raise ValueError("block too short")
    (restarts,) = struct.unpack("<I", contents[-4:])
    limit = len(contents) - 4 - 4 * restarts
    if limit < 0:
        raise ValueError("bad restart count %d" % restarts)
    pos = 0
    key = b""
    while pos < limit:
        shared, pos = read_varint(contents, pos)
        unshared, pos = read_varint(contents, pos)
        value_size, pos = read_varint(contents, pos)
        if shared > len(key) or pos + unshared + value_size > limit:
            raise ValueError("bad block entry at %d" % pos)
        key = key[:shared] + contents[pos : pos + unshared]
        pos += unshared
        yield key, contents[pos : pos + value_size]
        pos += value_size


def build_block(entries):
    """Encodes entries as block contents with a restart point at every entry."""
    out = bytearray()
    restarts = []
    for key, value in entries:
        restarts.append(len(out))
        out += write_varint(0) + write_varint(len(key)) + write_varint(len(value))
        out += key + value
    for restart in restarts:
        out += struct.pack("<I", restart)
    out += struct.pack("<I", len(restarts))
    return bytes(out)


def read_block(table, handle):
    stored, block_type, _ = stored_block(table, handle)
    return decode_contents(stored, block_type)


def table_blocks(table):
    """Returns (role, offset, size, type, checksum matches) for every block of the table."""
    metaindex, index = read_footer(table)
    rows = []
    for _, value in block_entries(read_block(table, index)):
        handle, _ = read_handle(value, 0)
        rows.append(("data",) + handle)
    for name, value in block_entries(read_block(table, metaindex)):
        handle, _ = read_handle(value, 0)
        rows.append(("filter" if name.startswith(b"filter.") else "meta",) + handle)
    rows.append(("index",) + index)
    rows.append(("metaindex",) + metaindex)
    result = []
    for role, offset, size in rows:
        _, block_type, ok = stored_block(table, (offset, size))
        result.append((role, offset, size, block_type, ok))
    return result


def main(argv):
    if len(argv) != 2:
        print("usage: table_blocks.py FILE.ldb", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            rows = table_blocks(f.read())
    except (OSError, ValueError, zlib.error) as error:
        print("%s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    for role, offset, size, block_type, ok in rows:
        print("%s %d %d %d %s" % (role, offset, size, block_type, "ok" if ok else "bad"))
    return 0 if all(row[4] for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
