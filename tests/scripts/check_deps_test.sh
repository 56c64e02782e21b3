#!/usr/bin/env bash
# The dependency check against small made-up caches: a package outside the
# list is reported, one brought in as a hard dependency is not, and a file no
# package installed is reported too.
set -u
check=${1:?path to scripts/check-deps}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qt_dir=$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6/Qt6Config.cmake$')")
zlib_so=$(dpkg -L zlib1g-dev | grep -m1 '/libz\.so$')
stray="$work/libstray.so"
: > "$stray"

failures=0
# name | cache lines | package list | expected exit | text the output must hold
cases=(
  "outside the list|Qt6_DIR:PATH=$qt_dir|zlib1g-dev|1|qt6-base-dev"
  "in the list|Qt6_DIR:PATH=$qt_dir|qt6-base-dev|0|all from the packages"
  "hard dependency of the list|ZLIB_LIBRARY_RELEASE:FILEPATH=$zlib_so|libpng-dev|0|all from the packages"
  "not found is ignored|XKB_LIBRARY:FILEPATH=XKB_LIBRARY-NOTFOUND|zlib1g-dev|0|all from the packages"
  "installed by hand|STRAY_LIBRARY:FILEPATH=$stray|zlib1g-dev|1|no Debian package"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name line list want text <<<"$row"
  mkdir -p "$work/$name"
  printf '%s\n' "$line" > "$work/$name/CMakeCache.txt"
  printf '%s\n' "$list" > "$work/$name/packages"
  out=$("$check" --packages "$work/$name/packages" "$work/$name/CMakeCache.txt" 2>&1)
  got=$?
  if [ "$got" != "$want" ] || ! grep -q -- "$text" <<<"$out"; then
    echo "FAIL $name: exit $got (want $want), output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done
exit $failures
