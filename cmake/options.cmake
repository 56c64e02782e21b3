# Every target links larkspan_options: warnings, character sets and Qt's cast guards.
add_library(larkspan_options INTERFACE)
target_compile_features(larkspan_options INTERFACE cxx_std_20)
# Optional arguments travel as structs filled with designated initializers;
# GCC 12 would warn about every member left at its default.
target_compile_options(larkspan_options INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  -Wshadow -Wcast-qual -Wformat=2 -Wundef -Wnull-dereference
  $<$<COMPILE_LANGUAGE:CXX>:-fno-char8_t -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>)
# CI builds with warnings as errors (.ci/run turns this on), so a warning
# cannot land; local builds only report them.
option(LARKSPAN_WERROR "Treat warnings as errors" OFF)
if(LARKSPAN_WERROR)
  target_compile_options(larkspan_options INTERFACE -Werror)
endif()
# Program text literals are GB18030. Clang knows only UTF-8 as execution
# character set; it is used only for the fuzz targets, where memory safety is
# what is checked, so there the literals stay UTF-8.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12's optimiser reports impossible overlaps for "literal" + std::string
  # (a known false positive of that release); the real check stays on elsewhere.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(larkspan_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
    # At -O3 (Release, the benchmarks) it also sees null strings inside the
    # standard library's own string code; the check stays on in every other build.
    target_compile_options(larkspan_options INTERFACE
      $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-null-dereference>)
  endif()
  target_compile_options(larkspan_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-finput-charset=UTF-8 -fexec-charset=GB18030>)
  # In a unity build a class of one source that holds a type of another's
  # anonymous namespace is no longer in the main file, which GCC reports
  # though nothing is shared between programs.
  if(CMAKE_UNITY_BUILD)
    target_compile_options(larkspan_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()
if(LARKSPAN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
target_compile_definitions(larkspan_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY)
# Debian's hardening for programs that parse web pages and pictures: checked
# buffer functions (they need the optimiser, so not in Debug, which the
# sanitizer builds use), stack protection, and relocations made read-only
# at load.
target_compile_options(larkspan_options INTERFACE -fstack-protector-strong)
target_compile_definitions(larkspan_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
target_link_options(larkspan_options INTERFACE LINKER:-z,relro LINKER:-z,now)
# The gold linker, part of the toolchain's binutils, links the programs and
# test programs in half the time of the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold LARKSPAN_LINKER_GOLD)
if(LARKSPAN_LINKER_GOLD)
  target_link_options(larkspan_options INTERFACE -fuse-ld=gold)
endif()
target_include_directories(larkspan_options INTERFACE ${PROJECT_SOURCE_DIR})
