#!/usr/bin/env python3
"""Pack archives and "ZF" blocks made and read with Python's own zlib, so the
program's readers and writers are checked against a second implementation.

  pack_tool.py make-pack OUT      writes the sample pack described below
  pack_tool.py inflate-zf IN OUT  unpacks a "ZF" block, checking its sizes
"""
import struct
import sys
import zlib

# FILETIME values (100 ns ticks since 1601).
T_OLD = 132223104000000000
T_NEW = T_OLD + 10_000_000


def pattern(n, seed):
    return bytes((i * seed + i // 7) & 0xFF for i in range(n))


# (path components in code page 932, bytes, last-write time); folders are
# made from the paths.
SAMPLE = [
    ([b"Data", b"A.DAT"], b"hello from python", T_NEW),
    ([b"Data", b"Big.bin"], pattern(200_000, 31), T_OLD),
    ([b"Data", b"Empty.txt"], b"", T_OLD),
    # "表" is 0x95 0x5C: its trail byte is a backslash.
    ([b"Script", "表".encode("cp932"), "ソ.scb".encode("cp932")], b"print('sjis')", T_OLD),
    ([b"Top.txt"], b"top level", T_OLD),
]


def raw_deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
    return c.compress(data) + c.flush()


def build_tree():
    root = {"children": [], "folder": True}
    for parts, data, time in SAMPLE:
        node = root
        for name in parts[:-1]:
            found = None
            for child in node["children"]:
                if child["folder"] and child["name"] == name:
                    found = child
            if found is None:
                found = {"name": name, "folder": True, "children": [], "time": T_OLD}
                node["children"].append(found)
            node = found
        node["children"].append({"name": parts[-1], "folder": False, "data": data, "time": time})
    return root


def make_pack(out_path):
    root = build_tree()
    index = bytearray()
    data_area = bytearray()

    def emit(node):
        nonlocal index, data_area
        if node["folder"]:
            offset, size, packed_size, attrs = 0, len(node["children"]), 0, 0x10
        else:
            packed = raw_deflate(node["data"])
            offset, size, packed_size, attrs = len(data_area), len(node["data"]), len(packed), 0x20
            data_area += packed
        t = node["time"]
        index += struct.pack("<QQQIQQQ", offset, size, packed_size, attrs, t, t, t)
        index += node["name"] + b"\0"
        for child in node.get("children", []):
            emit(child)

    for child in root["children"]:
        emit(child)
    packed_index = raw_deflate(bytes(index))
    header = b"PAK\0" + struct.pack("<HIHI", 16, 0, 0, 0)
    index_header = struct.pack("<IIIIII", 24, 0, len(root["children"]), len(index), len(packed_index), 0)
    with open(out_path, "wb") as f:
        f.write(header + index_header + packed_index + bytes(data_area))


def inflate_zf(in_path, out_path):
    block = open(in_path, "rb").read()
    if len(block) < 12:
        sys.exit("block too short")
    sig, version, unpacked, packed = struct.unpack("<HHII", block[:12])
    if sig != 0x465A or version != 1:
        sys.exit("not a ZF block of version 1")
    if len(block) != 12 + packed:
        sys.exit("packed size %d does not match the block (%d bytes)" % (packed, len(block)))
    d = zlib.decompressobj(-15)
    data = d.decompress(block[12:]) + d.flush()
    if not d.eof or d.unused_data:
        sys.exit("the raw deflate stream does not end where the block does")
    if len(data) != unpacked:
        sys.exit("unpacked %d bytes, header says %d" % (len(data), unpacked))
    with open(out_path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "make-pack":
        make_pack(argv[2])
    elif len(argv) == 4 and argv[1] == "inflate-zf":
        inflate_zf(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
