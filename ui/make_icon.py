#!/usr/bin/env python3
"""Writes the stub's icon file from its text picture (ui/stub_icon.txt).

Usage: make_icon.py SOURCE OUTPUT.ico

Every image becomes a 16-colour bitmap with its transparency mask, so the icon
group holds exactly the images the source draws, in its order.
"""
import struct
import sys


def parse(path):
    palette, images, current = {}, [], None
    for number, line in enumerate(open(path, encoding="ascii"), 1):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        words = line.split()
        if words[0] == "colour":
            palette[words[1]] = tuple(int(v) for v in words[2:5])
        elif words[0] == "image":
            current = (int(words[1]), [])
            images.append(current)
        elif current is not None:
            current[1].append(line)
        else:
            sys.exit(f"{path}:{number}: picture row before any image line")
    if len(palette) > 15:
        sys.exit(f"{path}: more than 15 colours")
    for size, rows in images:
        if len(rows) != size or any(len(r) != size for r in rows):
            sys.exit(f"{path}: image {size} is not {size} by {size}")
        for row in rows:
            for c in row:
                if c != "." and c not in palette:
                    sys.exit(f"{path}: colour {c!r} has no colour line")
    return palette, images


def padded(bits):
    return bits + b"\0" * (-len(bits) % 4)


def bitmap(size, rows, indexes, colours):
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    colour_table += b"\0" * (64 - len(colour_table))
    pixels, mask = b"", b""
    for row in reversed(rows):  # bitmaps are stored bottom-up
        nibbles = [indexes.get(c, 0) for c in row]
        pixels += padded(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2)))
        mask_bits = [1 if c == "." else 0 for c in row]
        mask += padded(bytes(
            sum(bit << (7 - j) for j, bit in enumerate(mask_bits[i:i + 8]))
            for i in range(0, size, 8)))
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0,
                         len(pixels) + len(mask), 0, 0, 16, 0)
    return header + colour_table + pixels + mask


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    palette, images = parse(sys.argv[1])
    # Index 0 stays black: transparent pixels draw it under their mask.
    colours = [(0, 0, 0)] + [palette[c] for c in sorted(palette)]
    indexes = {c: i + 1 for i, c in enumerate(sorted(palette))}
    bitmaps = [bitmap(size, rows, indexes, colours) for size, rows in images]
    out = struct.pack("<HHH", 0, 1, len(bitmaps))
    offset = 6 + 16 * len(bitmaps)
    for (size, _), data in zip(images, bitmaps):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(sys.argv[2], "wb") as f:
        f.write(out + b"".join(bitmaps))


if __name__ == "__main__":
    main()
