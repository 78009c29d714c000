#!/usr/bin/env python3
"""Writes an Android sparse image of a raw image, as Android's image builders
do: the blocks a bmap file maps become raw chunks (a block that is one
4-byte value repeated becomes a fill chunk, one for a run of such blocks),
every other run of blocks a don't-care chunk; a CRC32 chunk follows the
first run of blocks and another, of the whole expanded image, closes the
file. With --fault it writes one kind of damaged file instead, for the
tests of refusals:

  crc    the CRC32 chunk holds a wrong value
  cut    the file ends inside its last raw chunk
  total  the header counts one block more than the chunks stand for
  type   one chunk has a type the format does not know

usage: android_sparse.py RAW BMAP OUT [--fault KIND]
"""
import argparse
import struct
import xml.etree.ElementTree as ElementTree
import zlib

MAGIC = 0xED26FF3A
RAW, FILL, DONT_CARE, CRC32 = 0xCAC1, 0xCAC2, 0xCAC3, 0xCAC4
FILE_HEADER, CHUNK_HEADER = 28, 12


def mapped_blocks(bmap_path):
    root = ElementTree.parse(bmap_path).getroot()
    block_size = int(root.find("BlockSize").text)
    blocks = int(root.find("BlocksCount").text)
    mapped = [False] * blocks
    for element in root.find("BlockMap"):
        first, _, last = element.text.strip().partition("-")
        for block in range(int(first), int(last or first) + 1):
            mapped[block] = True
    return block_size, mapped


def runs(mapped):
    """(first block, count, mapped) for each run of equally mapped blocks."""
    start = 0
    for block in range(1, len(mapped) + 1):
        if block == len(mapped) or mapped[block] != mapped[start]:
            yield start, block - start, mapped[start]
            start = block


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("raw")
    parser.add_argument("bmap")
    parser.add_argument("out")
    parser.add_argument("--fault", choices=["crc", "cut", "total", "type"])
    args = parser.parse_args()
    block_size, mapped = mapped_blocks(args.bmap)
    with open(args.raw, "rb") as raw:
        image = raw.read()
    image += bytes(len(mapped) * block_size - len(image))

    chunks = []
    crc = 0

    def add_crc(value):
        chunks.append(struct.pack("<HHII", CRC32, 0, 0, CHUNK_HEADER + 4) + struct.pack("<I", value))

    for first, count, is_mapped in runs(mapped):
        data = image[first * block_size:(first + count) * block_size]
        crc = zlib.crc32(data if is_mapped else bytes(len(data)), crc)
        if not is_mapped:
            chunks.append(struct.pack("<HHII", DONT_CARE, 0, count, CHUNK_HEADER))
        # Blocks of one repeated 4-byte value become one fill chunk, however
        # many follow each other; the others raw chunks of a block each.
        block = count if not is_mapped else 0
        while block < count:
            piece = data[block * block_size:(block + 1) * block_size]
            if piece == piece[:4] * (block_size // 4):
                same = 1
                while block + same < count and data[(block + same) * block_size:(block + same + 1) * block_size] == piece:
                    same += 1
                chunks.append(struct.pack("<HHII", FILL, 0, same, CHUNK_HEADER + 4) + piece[:4])
                block += same
            else:
                chunks.append(struct.pack("<HHII", RAW, 0, 1, CHUNK_HEADER + block_size) + piece)
                block += 1
        # A CRC32 chunk in mid-file too: the image's CRC so far.
        if first == 0:
            add_crc(crc)
    add_crc(crc ^ 1 if args.fault == "crc" else crc)
    if args.fault == "type":
        chunks[0] = struct.pack("<H", 0xCAC5) + chunks[0][2:]

    blocks = len(mapped) + (1 if args.fault == "total" else 0)
    header = struct.pack("<IHHHHIIII", MAGIC, 1, 0, FILE_HEADER, CHUNK_HEADER, block_size, blocks, len(chunks), 0)
    body = b"".join(chunks)
    if args.fault == "cut":
        last_raw = max(i for i, chunk in enumerate(chunks) if struct.unpack("<H", chunk[:2])[0] == RAW)
        body = b"".join(chunks[:last_raw]) + chunks[last_raw][:CHUNK_HEADER + block_size // 2]
    with open(args.out, "wb") as out:
        out.write(header + body)


if __name__ == "__main__":
    main()
