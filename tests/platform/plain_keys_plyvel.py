"""A world written by Debian's python3-plyvel with the game's plain keys beside keys of the
earlier layout (each behind its category as 4 big-endian bytes); vellum-host opens it; plyvel
then reads it back. Every plain key keeps its value byte for byte, and exactly the prefixed keys
lose their four bytes. Where a prefixed key would become a plain key already there, the host
refuses, names both keys, and no file of the world changes.

Usage: plain_keys_plyvel.py VELLUM_HOST FOLDER. Exits 0 when everything holds; otherwise prints
what did not and exits 1.
"""
import os
import struct
import subprocess
import sys

import plyvel


def behind_category(category, key):
    return struct.pack(">i", category) + key


def chunk_key(x, z, tag, dimension=None, subchunk=None):
    key = struct.pack("<ii", x, z)
    if dimension is not None:
        key += struct.pack("<i", dimension)
    key += bytes([tag])
    if subchunk is not None:
        key += bytes([subchunk & 0xFF])
    return key


def game_keys():
    """Keys of the kinds the game writes, each with a value of its own."""
    keys = [b"~local_player", b"BiomeData", b"Overworld", b"Nether", b"TheEnd", b"mobevents",
            b"portals", b"scoreboard", b"AutonomousEntities", b"LevelChunkMetaDataDictionary",
            b"schedulerWT", b"dimension0", b"map_-77", b"map_-4294967295",
            b"player_server_2d3c8b2a-0d1f-4b7e-9c55-0123456789ab", b"VILLAGE_0_INFO",
            b"digp" + struct.pack("<ii", 0, 0), b"actorprefix" + struct.pack("<q", 1),
            b"\x00\x00\x00\x00"]
    for x in (-1, 0, 1, 255):
        for z in (-1, 0, 1):
            for tag in (0x2B, 0x2C, 0x2D, 0x31, 0x32, 0x33, 0x35, 0x36, 0x39, 0x3A, 0x76):
                keys.append(chunk_key(x, z, tag))
            keys.append(chunk_key(x, z, 0x2F, subchunk=-4))
            keys.append(chunk_key(x, z, 0x2F, subchunk=0))
            keys.append(chunk_key(x, z, 0x2F, dimension=1, subchunk=3))
    return {key: b"value of " + key + bytes(range(40)) for key in keys}


def write(path, entries):
    db = plyvel.DB(path, create_if_missing=True, compression=None)
    with db.write_batch() as batch:
        for key, value in entries.items():
            batch.put(key, value)
    db.compact_range()
    db.close()


def read(path):
    db = plyvel.DB(path)
    entries = dict(db.iterator())
    db.close()
    return entries


def files(folder):
    """Every file under folder with its mode and bytes, and every folder with its mode."""
    found = {}
    for root, folders, names in os.walk(folder):
        found[root] = (os.stat(root).st_mode, None)
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as stream:
                found[path] = (os.stat(path).st_mode, stream.read())
    return found


def host(vellum_host, world, *args):
    return subprocess.run([vellum_host, "--world", world, *args], capture_output=True, text=True)


def main():
    vellum_host, folder = sys.argv[1], sys.argv[2]
    faults = []
    plain = game_keys()
    prefixed = {behind_category(6, b"map_5"): b"record five",
                behind_category(6, b"map_-8"): b"record minus eight",
                behind_category(0, b"nextUniqueId"): b"4294967297",
                behind_category(9, b"unrelated"): b"kept"}

    world = os.path.join(folder, "mixed")
    os.makedirs(world)
    write(os.path.join(world, "db"), {**plain, **prefixed})
    listed = host(vellum_host, world, "list")
    if listed.returncode != 0:
        faults.append("list failed: " + listed.stderr)
    elif listed.stdout != "-4294967295\n-77\n-8\n5\n":
        faults.append("list answered " + repr(listed.stdout))
    after = read(os.path.join(world, "db"))
    for key, value in plain.items():
        if after.get(key) != value:
            faults.append("plain key %r changed to %r" % (key, after.get(key)))
    for key, value in prefixed.items():
        if key in after:
            faults.append("prefixed key %r kept" % key)
        if after.get(key[4:]) != value:
            faults.append("prefixed key %r became %r" % (key, after.get(key[4:])))
    extra = set(after) - set(plain) - {key[4:] for key in prefixed}
    if extra:
        faults.append("keys nobody wrote: %r" % sorted(extra))

    clash = os.path.join(folder, "clash")
    os.makedirs(clash)
    entries = {**plain, behind_category(6, b"map_-77"): b"an older map -77"}
    write(os.path.join(clash, "db"), entries)
    before = files(clash)
    refused = host(vellum_host, clash, "list")
    if files(clash) != before:
        faults.append("a refused world's files changed")
    wanted = ['"\\x00\\x00\\x00\\x06map_-77"', '"map_-77"', "already holds",
              "the world was not changed"]
    if refused.returncode == 0:
        faults.append("a prefixed key beside its plain form was converted")
    elif not all(text in refused.stderr for text in wanted):
        faults.append("the refusal does not name both keys: " + refused.stderr)
    if read(os.path.join(clash, "db")) != entries:
        faults.append("a refused world's keys changed")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
