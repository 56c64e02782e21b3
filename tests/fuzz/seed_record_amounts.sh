#!/bin/sh
# Seeds for fuzz_record_amounts: amounts as records hold them (and as older
# records held them), SKU maps of one and of several entries, short and
# with the on-sale flag, blank maps, and whole records of fields.
set -eu
out=${1:?corpus folder}
mkdir -p "$out"
p='*M*-*FG3*'
e='*M*-*FG2*'
entry() { printf '%s' "$1${p}$2${p}$3${p}$4${p}$5${p}$6${p}$7${p}$8"; }
red=$(entry 0 红色 XL 0 12.00 13.00 100 0)
blue=$(entry 17 蓝色 0 https://img.example/b.jpg 9.90 10.90 5 A-1)
n=0
seed() {
  for mode in 0 1 2 4 5 6 37; do
    { printf "\\$(printf %03o "$mode")"; printf '%s' "$1"; } >"$out/utf8_$n"
    { printf "\\$(printf %03o "$mode")"; printf '%s' "$1" | iconv -f UTF-8 -t GB18030; } >"$out/gb_$n"
    n=$((n + 1))
  done
}
for text in '' ' ' '0' '12' '12.50' '1,200' '1200.00' '10.00-20.00' '-1' '0.000000001' '999999999.99' 'abc'; do
  seed "$text"
done
seed "$red"
seed "$red$e$blue"
seed "$red${p}1$e$blue${p}0"
seed "$(entry 0 红色 XL 0 12.00 13.00 '' 0)"
seed "0${p}红色${p}XL"
seed "$red$e$e$blue$e"
seed "$(printf '标题\n描述\n12.00\n13.00\n15.00\n100\n2\n红色,蓝色\nXL\nA-1\n%s' "$red$e$blue")"
