# Every target links larkspan_options: warnings, character sets and Qt's cast guards.
add_library(larkspan_options INTERFACE)
target_compile_features(larkspan_options INTERFACE cxx_std_20)
target_compile_options(larkspan_options INTERFACE
  -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-fno-char8_t>
  $<$<COMPILE_LANGUAGE:CXX>:-finput-charset=UTF-8 -fexec-charset=GB18030>)
target_compile_definitions(larkspan_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY)
target_include_directories(larkspan_options INTERFACE ${PROJECT_SOURCE_DIR})
