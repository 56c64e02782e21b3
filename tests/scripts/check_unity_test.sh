#!/usr/bin/env bash
# The unity check against made-up groups of two sources: each earlier source
# keeps one helper private in a shape of its own, and the later source either
# calls a function of that name (reported) or calls nothing of it (quiet).
set -u
check=${1:?path to scripts/check-unity}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# name | earlier source ("\n" between lines) | later source | expected exit
cases=(
  "one line|namespace {\nint plain_helper(int x) { return x; }\n}  // namespace|int f() { return plain_helper(1); }|1"
  "static|static int static_helper(int x) { return x; }|int f() { return static_helper(1); }|1"
  "attribute first|namespace {\n[[nodiscard]] int marked_helper(int x) { return x; }\n}  // namespace|int f() { return marked_helper(1); }|1"
  "return type with a call shape|namespace {\nstd::function<void(int)> wrapping_helper(std::function<void()> f) { return {}; }\n}  // namespace|void f() { wrapping_helper({}); }|1"
  "name on its own line|namespace {\nstd::string\nsplit_helper(int x) { return {}; }\n}  // namespace|void f() { split_helper(1); }|1"
  "capital initial|namespace {\nvoid PrintTo(const Shortfall& s, std::ostream* out) {}\n}  // namespace|void f() { PrintTo(s, &out); }|1"
  "template arguments at the call|namespace {\ntemplate <class T>\nT typed_helper(int x) { return T(x); }\n}  // namespace|int f() { return typed_helper<int>(1); }|1"
  "inside a named namespace in an anonymous one|namespace {\nnamespace detail {\nint nested_helper(int x) { return x; }\n}  // namespace detail\n}  // namespace|namespace detail {\nint f() { return nested_helper(1); }\n}  // namespace detail|1"
  "public function|namespace lark {\nint open_helper(int x) { return x; }\n}  // namespace lark|int f() { return open_helper(1); }|0"
  "member call of the same name|namespace {\nint size_of(int x) { return x; }\n}  // namespace|int f(const Box& b) { return b.size_of(1); }|0"
  "check split over lines|namespace {\nstatic_assert(sizeof(int) >= 4,\n              \"int\");\n}  // namespace|static_assert(sizeof(long) >= 4);|0"
  "test macro|TEST(Shapes, One) {\n  EXPECT_EQ(1, 1);\n}|TEST(Shapes, Two) {}|0"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name earlier later want <<<"$row"
  dir="$work/$name"
  mkdir -p "$dir/CMakeFiles/t.dir/Unity"
  printf '%b\n' "$earlier" > "$dir/earlier.cpp"
  printf '%b\n' "$later" > "$dir/later.cpp"
  printf '#include "%s"\n\n#include "%s"\n' "$dir/earlier.cpp" "$dir/later.cpp" \
    > "$dir/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx"
  out=$("$check" "$dir" 2>&1)
  got=$?
  [ "$got" = "$want" ] && { echo "ok   $name"; continue; }
  printf 'FAIL %s: exit %s (want %s), output:\n%s\n' "$name" "$got" "$want" "$out"
  failures=$((failures + 1))
done
exit $failures
