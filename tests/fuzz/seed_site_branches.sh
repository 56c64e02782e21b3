#!/bin/sh
# Seeds for fuzz_site_branches: every collect fixture as the page of every
# site with the fixture replies behind it, and one 2 MB page. Each seed is
# written by one cat (the separator from a file beside the seeds): a process
# a piece made seeding the slowest part of a fuzz run.
set -eu
out=${1:?corpus folder}
fixtures=$(dirname "$0")/../fixtures/collect
mkdir -p "$out"
sep=$out/.separator
printf '<@@>' >"$sep"
n=0
for page in "$fixtures"/*.html; do
  for reply in "$fixtures"/*.json "$fixtures"/*.js; do
    site=$((n % 17))
    # The site's number as a byte: its octal digits for printf's escape.
    { printf "\\$((site / 8 * 10 + site % 8))\\003"; cat "$page" "$sep" "$reply" "$sep" "$reply"; } >"$out/seed_$n"
    n=$((n + 1))
  done
done
rm -f "$sep"
# A 2 MB page made of one fixture repeated, as a big shop's item page is.
set --
i=0
while [ $i -lt 1400 ]; do
  set -- "$@" "$fixtures/jd_item.html"
  i=$((i + 1))
done
{ printf '\011\002'; cat "$@"; } >"$out/seed_big"
