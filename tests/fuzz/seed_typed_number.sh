#!/bin/sh
# Seeds for fuzz_typed_number: what sellers type into number boxes, each
# for every kind of box (the first byte picks the kind), in UTF-8 and in
# GB18030 (the fuzz build keeps its literals UTF-8, the programs GB18030).
set -eu
out=${1:?corpus folder}
mkdir -p "$out"
n=0
for text in '' ' ' '0' '12' '12.5' '12.50' '0.001' '1,200' '1,200.00' '1,2' '12,00' '1e2' '-5' '+5' '- 5' \
            '999999999' '1000000000' '１２００' '１，２００．５' '￥12' '¥12.5' '12元' '100件' '3个' '15天' '30秒' \
            '2页' '.5' '5.' '0x1F' '１２x' '１２　' ' 12 ' '00012' '-0' '12.345' '1.000000001'; do
  # Converted once a text, not once a kind: a process a seed made the
  # seeding slower than the fuzzing. No GB18030 byte is a line end, which
  # the command substitution would drop.
  gb=$(printf '%s' "$text" | iconv -f UTF-8 -t GB18030)
  for kind in 0 1 2 3 4 5 6 7 8 9 10 11 12; do
    # The kind as a byte: its octal digits for printf's escape.
    byte="\\$((kind / 8 * 10 + kind % 8))"
    { printf "$byte"; printf '%s' "$text"; } >"$out/utf8_$n"
    { printf "$byte"; printf '%s' "$gb"; } >"$out/gb_$n"
    n=$((n + 1))
  done
done
