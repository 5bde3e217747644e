#!/usr/bin/env bash
# Compares two folders of screenshots (the view tests' build-test/screenshots, taken before and
# after a change) pixel by pixel: each PNG of either folder must be in both, of the same size, with
# the same colour in every pixel. Prints each picture that differs, with how many of its pixels do,
# and fails when any does. Reads the pictures with Python's standard library alone (zlib for the
# compressed rows), so it needs nothing the build does not already have.
#   scripts/compare-screenshots.sh BEFORE AFTER [--skip NAME]... [--unsteady RUN RUN]...
# Some pictures differ between two runs of the same code: a spinner or a clock, a live reading, a
# list that makes its rows over several frames under load. --unsteady names two folders of such
# runs (of either side); a picture that differs between them is left out, and said so. --skip
# leaves out a picture by its name (the file name without .png).
set -euo pipefail
exec python3 - "$@" <<'EOF'
import os
import struct
import sys
import zlib


def pixels(path):
    """The picture's width, height and rows as 8-bit RGBA bytes."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, compressed, palette, transparency = 8, [], None, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"PLTE":
            palette = chunk
        elif kind == b"tRNS":
            transparency = chunk
        elif kind == b"IDAT":
            compressed.append(chunk)
        elif kind == b"IEND":
            break
    if depth != 8 or interlace != 0:
        raise ValueError(f"depth {depth}, interlace {interlace}: only 8-bit, non-interlaced pictures")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(b"".join(compressed))
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                up = previous[i]
                corner = previous[i - channels] if i >= channels else 0
                guess = left + up - corner
                near_left, near_up, near_corner = abs(guess - left), abs(guess - up), abs(guess - corner)
                if near_left <= near_up and near_left <= near_corner:
                    line[i] = (line[i] + left) & 0xFF
                elif near_up <= near_corner:
                    line[i] = (line[i] + up) & 0xFF
                else:
                    line[i] = (line[i] + corner) & 0xFF
        rows.append(line)
        previous = line
    data = b"".join(rows)
    if colour == 6:
        return width, height, data
    out = bytearray()
    for x in range(0, len(data), channels):
        p = data[x:x + channels]
        if colour == 2:
            out += p + b"\xff"
        elif colour == 0:
            out += bytes((p[0], p[0], p[0], 255))
        elif colour == 4:
            out += bytes((p[0], p[0], p[0], p[1]))
        else:
            rgb = palette[p[0] * 3:p[0] * 3 + 3]
            alpha = transparency[p[0]] if transparency and p[0] < len(transparency) else 255
            out += rgb + bytes((alpha,))
    return width, height, bytes(out)


def difference(first, second):
    """None when both pictures have the same pixels, else what differs."""
    with open(first, "rb") as a, open(second, "rb") as b:
        if a.read() == b.read():
            return None
    w1, h1, p1 = pixels(first)
    w2, h2, p2 = pixels(second)
    if (w1, h1) != (w2, h2):
        return f"{w1}x{h1} against {w2}x{h2}"
    if p1 == p2:
        return None
    count = sum(1 for i in range(0, len(p1), 4) if p1[i:i + 4] != p2[i:i + 4])
    return f"{count} of {w1 * h1} pixels"


usage = "usage: compare-screenshots.sh BEFORE AFTER [--skip NAME]... [--unsteady RUN RUN]..."
if len(sys.argv) < 3:
    print(usage, file=sys.stderr)
    sys.exit(2)
before, after = sys.argv[1], sys.argv[2]
skipped, unsteady, args = set(), {}, sys.argv[3:]
while args:
    if args[0] == "--skip" and len(args) >= 2:
        skipped.add(args[1])
        args = args[2:]
    elif args[0] == "--unsteady" and len(args) >= 3:
        one, other = args[1], args[2]
        for name in sorted(set(os.listdir(one)) & set(os.listdir(other))):
            if name.endswith(".png") and name not in unsteady:
                found = difference(os.path.join(one, name), os.path.join(other, name))
                if found:
                    unsteady[name] = f"{found} between {one} and {other}"
        args = args[3:]
    else:
        print(usage, file=sys.stderr)
        sys.exit(2)

names = sorted({n for folder in (before, after) for n in os.listdir(folder) if n.endswith(".png")})
differing, compared, left_out = 0, 0, 0
for name in names:
    if name[:-4] in skipped:
        print(f"skipped  {name}")
        left_out += 1
        continue
    if name in unsteady:
        print(f"unsteady {name}: {unsteady[name]}")
        left_out += 1
        continue
    missing = [folder for folder in (before, after) if not os.path.exists(os.path.join(folder, name))]
    if missing:
        print(f"MISSING  {name}: not in {', '.join(missing)}")
        differing += 1
        continue
    compared += 1
    found = difference(os.path.join(before, name), os.path.join(after, name))
    if found:
        print(f"DIFFERS  {name}: {found}")
        differing += 1
print(f"{compared} pictures compared, {differing} differ, {left_out} left out")
sys.exit(1 if differing else 0)
EOF
