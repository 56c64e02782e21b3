#!/bin/sh
# Seeds for fuzz_site_branches: every collect fixture as the page of every
# site with the fixture replies behind it, and one 2 MB page.
set -eu
out=${1:?corpus folder}
fixtures=$(dirname "$0")/../fixtures/collect
mkdir -p "$out"
n=0
for page in "$fixtures"/*.html; do
  for reply in "$fixtures"/*.json "$fixtures"/*.js; do
    site=$((n % 17))
    { printf "\\$(printf %03o "$site")\\003"; cat "$page"; printf '<@@>'; cat "$reply"; printf '<@@>'; cat "$reply"; } >"$out/seed_$n"
    n=$((n + 1))
  done
done
# A 2 MB page made of one fixture repeated, as a big shop's item page is.
{ printf '\011\002'; i=0; while [ $i -lt 1400 ]; do cat "$fixtures/jd_item.html"; i=$((i + 1)); done; } >"$out/seed_big"
