#!/usr/bin/env bash
# Makes the binary seed files of fuzz/corpus/ again, the way the tests make their inputs: the
# project's own writers (seed_writer) and the outside tools the tests use (ImageMagick, cjpeg) for the
# kinds our writers do not write. Text seeds (configuration, console, tokenizer lines, and the ".gra"
# graph meshes that GraphMesh::writeXML wrote, with one in the older layout) are kept as written. The
# CGS seeds are the files that the geometry file tests build byte by byte, in the current and the
# older chunk forms, reduced with libFuzzer's -merge; they are kept as they stand too. Needs the fuzz
# tree (scripts/fuzz.sh builds it).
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
