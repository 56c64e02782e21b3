#!/bin/sh
# Seeds for fuzz_image_load: the project's pictures, whole, cut in half and
# closed with an end marker.
set -eu
out=${1:?corpus folder}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
for picture in "$here"/../fixtures/*.jpg; do
  name=$(basename "$picture" .jpg)
  cp "$picture" "$out/$name"
  size=$(wc -c <"$picture")
  { head -c $((size / 2)) "$picture"; printf '\377\331'; } >"$out/${name}_cut"
done
