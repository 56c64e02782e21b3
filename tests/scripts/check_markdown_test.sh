#!/usr/bin/env bash
# The Markdown check against small pages: a sound page passes, and each kind
# of damage a C++ formatter does to a page (or a hand that slipped) fails
# naming its line.
set -u
check=${1:?path to scripts/check-markdown}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# name | page (\n between lines) | expected exit | text the complaint must hold
cases=(
  "sound page|# Title\n\nText.\n\n## Part\n\n\`\`\`cpp\n#include <x>\n## not a heading\n\`\`\`\n\n    # indented code\n\n### Deeper|0|"
  "title lost its space|#Title\n\nText.|1|:1: the first line is not a title"
  "heading lost its space|# Title\n\n##Layers\n|1|:3: heading without a space"
  "heading pushed far in|# Title\n\n                                           ##Layers|1|:3: heading without a space"
  "heading pushed in a little|# Title\n\n  ## Part|1|:3: heading pushed in from the margin"
  "heading skips a level|# Title\n\n### Deep|1|:3: heading skips a level"
  "words after an opening fence|# Title\n\n\`\`\` runtime / our own layer;\n\`\`\`|1|:3: words after an opening code fence"
  "fence left open|# Title\n\n\`\`\`cpp\nint x;\n|1|:3: code fence opened here is never closed"
  "words after a closing fence|# Title\n\n\`\`\`\nx\n\`\`\` and more|1|:5: words after a closing code fence"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name page want text <<<"$row"
  file="$work/page.md"
  printf '%b\n' "$page" > "$file"
  out=$(bash "$check" "$file" 2>&1)
  got=$?
  if [ "$got" != "$want" ] || { [ -n "$text" ] && [[ "$out" != *"$text"* ]]; }; then
    echo "FAIL: $name: exit $got (want $want), output: $out"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "all ${#cases[@]} cases pass"
exit $((failures > 0))
