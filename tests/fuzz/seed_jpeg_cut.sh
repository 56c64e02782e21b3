#!/bin/sh
# Seeds for fuzz_jpeg_cut: a recipe (size, quality, coding, sampling,
# restart rows, where to cut, whether an end marker closes the cut and
# whether it falls just before a scan) before pixels taken from the
# project's pictures, every coding once.
set -eu
out=${1:?corpus folder}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
n=0
for picture in "$here"/../fixtures/*.jpg; do
  for flags in 0 1 2 4 6 8 16 32 48 64 128 9 3; do
    for cut in 0 64 200; do
      # width, height, quality, flags, cut (two bytes), closed and before a scan
      { printf "\\$(printf %03o $((n % 64)))\\$(printf %03o $((n * 7 % 64)))\\$(printf %03o $((n * 13 % 100)))"
        printf "\\$(printf %03o "$flags")\\000\\$(printf %03o "$cut")\\$(printf %03o $((n % 4)))"
        head -c 4096 "$picture"; } >"$out/seed_$n"
      n=$((n + 1))
    done
  done
done
