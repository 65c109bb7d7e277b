#!/usr/bin/env bash
# Makes the binary seed files of fuzz/corpus/ again, the way the tests make their inputs: the
# project's own writers (seed_writer) and the outside tools the tests use (ImageMagick, cjpeg) for the
# kinds our writers do not write. Text seeds (configuration, console, tokenizer lines) are kept as
# written. The CGS seeds are the files that the geometry file tests build byte by byte, in the current
# and the older chunk forms, reduced with libFuzzer's -merge; they are kept as they stand too. Needs
# the fuzz tree (scripts/fuzz.sh builds it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
corpus="$root/fuzz/corpus"
cmake --build "$build" --target seed_writer
mkdir -p "$corpus"/{bmp,tga,png,jpeg,xml,riff,image_field,texture_archive}
"$build/fuzz/seed_writer" "$corpus"
cp "$root"/tests/fixtures/io/*.xml "$corpus/xml/"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A 12 x 4 picture with 16 colours and an alpha ramp.
python3 - "$scratch/source.rgba" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for y in range(4):
        for x in range(12):
            f.write(bytes([(x % 4) * 80, y * 80, ((x * 7 + y * 13) % 4) * 60, x * 20]))
PY
picture=(-size 12x4 -depth 8 "rgba:$scratch/source.rgba")
convert "${picture[@]}" -alpha off -type Palette -compress None "BMP3:$corpus/bmp/palette8.bmp"
convert "${picture[@]}" -alpha off -type Palette -compress RLE "BMP3:$corpus/bmp/palette8_rle.bmp"
convert "${picture[@]}" -alpha off -colors 8 -type Palette -compress RLE "BMP3:$corpus/bmp/palette4_rle.bmp"
convert "${picture[@]}" -alpha off -monochrome "BMP3:$corpus/bmp/mono.bmp"
convert "${picture[@]}" -define bmp:format=bmp4 "BMP:$corpus/bmp/rgba32.bmp"
convert "${picture[@]}" -alpha off -compress None "tga:$corpus/tga/rgb.tga"
convert "${picture[@]}" -alpha off -compress RLE -orient TopLeft "tga:$corpus/tga/rgb_rle_topleft.tga"
convert "${picture[@]}" -alpha off -type Palette "tga:$corpus/tga/palette.tga"
convert "${picture[@]}" -compress RLE "tga:$corpus/tga/rgba_rle.tga"
convert "${picture[@]}" -alpha off -type Grayscale "tga:$corpus/tga/grey.tga"
convert "${picture[@]}" -alpha off "$scratch/source.ppm"
cjpeg -quality 75 "$scratch/source.ppm" > "$corpus/jpeg/baseline.jpg"
cjpeg -progressive "$scratch/source.ppm" > "$corpus/jpeg/progressive.jpg"
cjpeg -grayscale -optimize "$scratch/source.ppm" > "$corpus/jpeg/grey.jpg"
cjpeg -restart 1 -sample 2x2 "$scratch/source.ppm" > "$corpus/jpeg/restart.jpg"

# Icons, written byte by byte as the icon tests build them: a 32-bit image with alpha next to a
# 4-bit one with its mask, an 8-bit one, and a PNG image.
mkdir -p "$corpus/icon"
python3 - "$corpus/icon" <<'PY'
import struct, sys, zlib

def bitmap(width, height, bits, palette, pixel, masked):
    head = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, len(palette), 0)
    head += b"".join(struct.pack("<I", c) for c in palette)
    stride = (width * bits + 31) // 32 * 4
    rows = b""
    for y in reversed(range(height)):
        line = bytearray(stride)
        for x in range(width):
            v = pixel(x, y)
            if bits >= 24:
                line[x * bits // 8:x * bits // 8 + bits // 8] = v.to_bytes(4, "little")[:bits // 8]
            else:
                line[x * bits // 8] |= v << (8 - bits - x * bits % 8)
        rows += bytes(line)
    mask_stride = (width + 31) // 32 * 4
    for y in reversed(range(height)):
        line = bytearray(mask_stride)
        for x in range(width):
            if masked(x, y):
                line[x // 8] |= 0x80 >> (x % 8)
        rows += bytes(line)
    return head + rows

def png(width, height, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def icon(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, bits, payload in images:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(payload), offset)
        offset += len(payload)
    return out + b"".join(image[3] for image in images)

def write(name, data):
    with open(sys.argv[1] + "/" + name, "wb") as f:
        f.write(data)

rgba = bitmap(8, 8, 32, [], lambda x, y: (x * 30) << 16 | (y * 30) << 8 | (x * y * 40 & 0xFF) << 24, lambda x, y: False)
nibbles = bitmap(16, 16, 4, [0x000000, 0xFF0000, 0x00FF00, 0x0000FF], lambda x, y: (x + y) % 4, lambda x, y: x == y)
write("two_sizes.ico", icon([(8, 8, 32, rgba), (16, 16, 4, nibbles)]))
write("palette8.ico", icon([(12, 4, 8, bitmap(12, 4, 8, [0x102030, 0x405060, 0x708090], lambda x, y: x % 3, lambda x, y: y == 0))]))
write("mono.ico", icon([(9, 9, 1, bitmap(9, 9, 1, [0, 0xFFFFFF], lambda x, y: (x ^ y) & 1, lambda x, y: x == 8))]))
write("png.ico", icon([(0, 0, 32, png(6, 5, lambda x, y: (x * 40, y * 50, 200, 128 + x)))]))
PY
