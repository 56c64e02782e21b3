#!/bin/sh
# Seeds for fuzz_json_document: member names holding a two-byte character
# whose second byte is '[' (A8 5B). The target once escaped such a name byte
# by byte into a path, which split the character and left an index of
# hundreds of millions, grown element by element on every read (25 s).
set -eu
out=${1:?corpus folder}
mkdir -p "$out"
printf '|||]{"\045ss{Ax][[0]x][0]\250[x][[0][x][0]\250[888818[[0]x][0]\250[x][[0][x][0]\250[888818]ssssssssss3s"::}' >"$out/slow_name_path"
printf ']{"\045ss{Ax]\377\010[x][[0][\262][0]\250[88888[x][\001\0260]\250[x][[0][x][0]\250[888333333333333333388]sssssssssss"::}' >"$out/name_as_index"
