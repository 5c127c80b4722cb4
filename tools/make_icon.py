#!/usr/bin/env python3
"""Draw one of our program icons and write it as a Windows .ico file.

    make_icon.py PICTURE OUTPUT.ico SIZE:BPP [SIZE:BPP ...]

PICTURE is "disc" (the launcher) or "disc-remove" (the uninstall cleanup).
Each SIZE:BPP adds one square image, e.g. 32:4 for 32x32 in 16 colours;
BPP is 1, 4, 8 or 24. Images are written in the order given.

The pictures are drawn here rather than kept as binaries so that the build
can regenerate them; the output depends only on the arguments.
"""

import math
import struct
import sys

# --- Palettes ---------------------------------------------------------------

BLACK = (0, 0, 0)

PALETTE_1 = [BLACK, (255, 255, 255)]

# The 16 colours every display adapter since VGA shows the same way.
PALETTE_4 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# A 6x6x6 colour cube plus 40 greys that fall between the cube's own greys,
# since a silver disc is mostly shades of grey.
PALETTE_8 = [(r * 51, g * 51, b * 51)
             for r in range(6) for g in range(6) for b in range(6)]
PALETTE_8 += [(v, v, v) for v in (round(i * 255 / 41) for i in range(1, 41))]
assert len(set(PALETTE_8)) == 256

PALETTES = {1: PALETTE_1, 4: PALETTE_4, 8: PALETTE_8}


def nearest_index(palette, colour, cache):
    """Index of the palette entry closest to colour (lowest index on ties)."""
    if colour not in cache:
        r, g, b = colour
        cache[colour] = min(
            range(len(palette)),
            key=lambda i: (palette[i][0] - r) ** 2 + (palette[i][1] - g) ** 2
                          + (palette[i][2] - b) ** 2)
    return cache[colour]


# --- Pictures ---------------------------------------------------------------
# A picture maps a point (x, y), both in -1..1 with y pointing down, to an
# (r, g, b) tuple of floats in 0..255, or None where the icon is transparent.

def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def rainbow(h):
    """Fully saturated hue, h in 0..1 running red, yellow, green, ..., red."""
    return tuple(255 * min(1.0, max(0.0, abs((h * 6 + k) % 6 - 3) - 1))
                 for k in (0, 4, 2))


DISC_EDGE = 0.96     # outer rim
DATA_OUTER = 0.86    # recorded area, where the rainbow sheen shows
DATA_INNER = 0.40
HUB_RING = 0.22      # moulded ring around the hole
HOLE = 0.16


def disc(x, y):
    r = math.hypot(x, y)
    if r > DISC_EDGE or r < HOLE:
        return None
    if r > DATA_OUTER + 0.02:
        return (104, 104, 112)               # rim, dark so the disc stands out
    # Ring lines are kept just dark enough to stay black in the 1 bpp image.
    if r < HUB_RING:
        return (112, 112, 120)
    if r < DATA_INNER:
        return (228, 230, 236)               # clear plastic hub
    if r < DATA_INNER + 0.04 or r > DATA_OUTER:
        return (120, 120, 128)
    # Light catches the disc along one diagonal: there the silver breaks up
    # into rainbow bands running outwards; across it, a white glint.
    angle = math.atan2(-y, x)
    sheen = max(0.0, math.cos(2 * (angle - math.pi / 4))) ** 3
    glint = max(0.0, math.cos(2 * (angle + math.pi / 4))) ** 12
    band = (r - DATA_INNER) / (DATA_OUTER - DATA_INNER)
    colour = mix((192, 196, 206), rainbow(0.8 * band), 0.75 * sheen)
    return mix(colour, (255, 255, 255), 0.8 * glint)


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def disc_remove(x, y):
    # A red cross over the lower right of the disc, outlined in white so it
    # reads against both the disc and whatever is behind the icon.
    cx, cy, arm = 0.46, 0.46, 0.40
    d = min(distance_to_segment(x, y, cx - arm, cy - arm, cx + arm, cy + arm),
            distance_to_segment(x, y, cx - arm, cy + arm, cx + arm, cy - arm))
    if d < 0.13:
        return (255, 0, 0)
    if d < 0.22:
        return (255, 255, 255)
    return disc(x, y)


PICTURES = {"disc": disc, "disc-remove": disc_remove}


# --- Rendering --------------------------------------------------------------

SUBSAMPLES = 4  # per axis: smooths the colours inside; edges stay hard


def render(picture, size):
    """Rows of pixels, top first; each pixel an (r, g, b) tuple or None."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = []
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = ((px + (sx + 0.5) / SUBSAMPLES) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / SUBSAMPLES) / size) * 2 - 1
                    colour = picture(x, y)
                    if colour is not None:
                        hits.append(colour)
            # The mask is all-or-nothing, so a pixel is in the picture when
            # at least half of it is.
            if 2 * len(hits) >= SUBSAMPLES * SUBSAMPLES:
                row.append(tuple(round(sum(c[i] for c in hits) / len(hits))
                                 for i in range(3)))
            else:
                row.append(None)
        rows.append(row)
    return rows


# --- ICO encoding -----------------------------------------------------------

def pack_row(values, bpp):
    """One bitmap row of palette indices (or BGR bytes for 24 bpp), padded
    to a multiple of four bytes as the DIB format requires."""
    if bpp == 24:
        data = bytes(values)
    else:
        per_byte = 8 // bpp
        data = bytearray()
        for i in range(0, len(values), per_byte):
            byte = 0
            for j in range(per_byte):
                v = values[i + j] if i + j < len(values) else 0
                byte |= v << (8 - bpp * (j + 1))
            data.append(byte)
    return bytes(data) + b"\0" * (-len(data) % 4)


def encode_image(rows, bpp):
    """The DIB stored for one icon image: header, palette, colour bitmap
    and the AND mask, both bitmaps bottom row first."""
    size = len(rows)
    palette = PALETTES.get(bpp, [])
    cache = {}
    colour_bits = bytearray()
    mask_bits = bytearray()
    for row in reversed(rows):
        values = []
        for pixel in row:
            # Transparent pixels are black in the colour bitmap so that the
            # screen shows through unchanged (screen AND 1 XOR 0).
            colour = BLACK if pixel is None else pixel
            if bpp == 24:
                values += [colour[2], colour[1], colour[0]]
            else:
                values.append(nearest_index(palette, colour, cache))
        colour_bits += pack_row(values, bpp)
        mask_bits += pack_row([1 if p is None else 0 for p in row], 1)

    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bpp, 0,
                         len(colour_bits) + len(mask_bits), 0, 0, 0, 0)
    palette_bytes = b"".join(struct.pack("BBBB", b, g, r, 0)
                             for r, g, b in palette)
    return header + palette_bytes + bytes(colour_bits) + bytes(mask_bits)


def encode_icon(images):
    """images: list of (size, bpp, dib). Returns the whole .ico file."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b"", b""
    for size, bpp, dib in images:
        colours = len(PALETTES[bpp]) if bpp < 8 else 0
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0,
                               1, bpp, len(dib), offset + len(data))
        data += dib
    return directory + entries + data


def main(argv):
    if len(argv) < 4 or argv[1] not in PICTURES:
        sys.exit(__doc__)
    picture = PICTURES[argv[1]]
    images = []
    for arg in argv[3:]:
        size, _, bpp = arg.partition(":")
        if not (size.isdigit() and bpp in ("1", "4", "8", "24")
                and 1 <= int(size) <= 256):
            sys.exit("bad image %r: want SIZE:BPP, BPP one of 1, 4, 8, 24" % arg)
        size, bpp = int(size), int(bpp)
        images.append((size, bpp, encode_image(render(picture, size), bpp)))
    with open(argv[2], "wb") as out:
        out.write(encode_icon(images))


if __name__ == "__main__":
    main(sys.argv)
