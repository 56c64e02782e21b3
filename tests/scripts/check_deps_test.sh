#!/usr/bin/env bash
# The dependency check against small made-up caches: a package outside the
# list is reported, one brought in as a hard dependency is not, and a file no
# package installed is reported too. Without a list of its own, a build
# without tests is held to install-deps' run set and a test or fuzz build to the whole.
set -u
check=${1:?path to scripts/check-deps}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qt_dir=$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6/Qt6Config.cmake$')")
zlib_so=$(dpkg -L zlib1g-dev | grep -m1 '/libz\.so$')
gtest_dir=$(dirname "$(dpkg -L libgtest-dev | grep -m1 '/GTestConfig.cmake$')")
clang=$(dpkg -L clang-14 | grep -m1 '/bin/clang++-14$')
stray="$work/libstray.so"
: > "$stray"

failures=0
# name | cache lines (";" between) | package list ("-": install-deps' own) | expected exit | text the output must hold
cases=(
  "outside the list|Qt6_DIR:PATH=$qt_dir|zlib1g-dev|1|qt6-base-dev"
  "in the list|Qt6_DIR:PATH=$qt_dir|qt6-base-dev|0|all from the packages"
  "hard dependency of the list|ZLIB_LIBRARY_RELEASE:FILEPATH=$zlib_so|libpng-dev|0|all from the packages"
  "not found is ignored|XKB_LIBRARY:FILEPATH=XKB_LIBRARY-NOTFOUND|zlib1g-dev|0|all from the packages"
  "installed by hand|STRAY_LIBRARY:FILEPATH=$stray|zlib1g-dev|1|no Debian package"
  "test package in a build without tests|LARKSPAN_BUILD_TESTS:BOOL=OFF;GTest_DIR:PATH=$gtest_dir|-|1|for the run set"
  "test package in a test build|LARKSPAN_BUILD_TESTS:BOOL=ON;GTest_DIR:PATH=$gtest_dir|-|0|all from the packages"
  "run package in a build without tests|LARKSPAN_BUILD_TESTS:BOOL=OFF;Qt6_DIR:PATH=$qt_dir|-|0|all from the packages"
  "fuzz build's compiler|LARKSPAN_BUILD_TESTS:BOOL=OFF;LARKSPAN_FUZZ:BOOL=ON;CMAKE_CXX_COMPILER:FILEPATH=$clang|-|0|all from the packages"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name line list want text <<<"$row"
  mkdir -p "$work/$name"
  tr ';' '\n' <<<"$line" > "$work/$name/CMakeCache.txt"
  if [ "$list" = - ]; then
    out=$("$check" "$work/$name/CMakeCache.txt" 2>&1)
  else
    printf '%s\n' "$list" > "$work/$name/packages"
    out=$("$check" --packages "$work/$name/packages" "$work/$name/CMakeCache.txt" 2>&1)
  fi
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
