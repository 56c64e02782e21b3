#!/bin/sh
# Seeds for fuzz_text_file_decode: pieces of the word list fixture in every
# encoding a seller's file comes in, with and without a byte-order mark,
# with each kind of line break, mixed line by line, and cut inside a
# character.
set -eu
out=${1:?corpus folder}
words=$(dirname "$0")/../fixtures/chinese_words.txt
mkdir -p "$out"
n=0
for lines in 1 2 8 40; do
  sed -n "$((n * 7 + 1)),$((n * 7 + lines))p" "$words" >"$out/utf8_$lines"
  iconv -f UTF-8 -t GB18030 "$out/utf8_$lines" >"$out/gb18030_$lines"
  { printf '\357\273\277'; cat "$out/utf8_$lines"; } >"$out/utf8_bom_$lines"
  { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$out/utf8_$lines"; } >"$out/utf16le_$lines"
  { printf '\376\377'; iconv -f UTF-8 -t UTF-16BE "$out/utf8_$lines"; } >"$out/utf16be_$lines"
  sed 's/$/\r/' "$out/gb18030_$lines" >"$out/gb18030_crlf_$lines"
  tr '\n' '\r' <"$out/utf8_$lines" >"$out/utf8_cr_$lines"
  n=$((n + 1))
done
# A GB18030 block pasted into a UTF-8 list, and signs and letters of other
# scripts beside Chinese words.
{ cat "$out/utf8_8"; cat "$out/gb18030_8"; } >"$out/mixed"
printf '%s\n' '°C' '×2' '5½' 'Я' 'Đức' 'Ștefan' 'iPhone®' '©2026' 'Łódź' 'Ωmega' '一' '小' '携' >"$out/signs_utf8"
iconv -f UTF-8 -t GB18030 "$out/signs_utf8" >"$out/signs_gb18030"
# Cut inside the last character, and a stray byte in a line.
head -c 11 "$out/utf8_2" >"$out/utf8_cut"
head -c 7 "$out/gb18030_2" >"$out/gb18030_cut"
{ head -c 4 "$out/utf8_8"; printf '\300'; tail -c +5 "$out/utf8_8"; } >"$out/utf8_stray"
