# Where things land, the same in the build tree and in an installation:
#   <prefix>/bin/               larkspan, tallyfold (and the updater program)
#   <prefix>/<libdir>/larkspan/ the browser module
# The programs find the module by its path relative to their own folder, so a
# build runs in place and an installation runs wherever it was put; no
# build-tree path is compiled into a program.
include(GNUInstallDirs)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(LARKSPAN_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/larkspan)
file(RELATIVE_PATH LARKSPAN_MODULE_DIR_FROM_BIN
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/larkspan)

# The version as the programs know it, in one generated header; only the few
# files that include it are rebuilt when the version changes.
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_info.h.in
               ${PROJECT_BINARY_DIR}/generated/program_info.h @ONLY)
add_library(larkspan_program_info INTERFACE)
target_include_directories(larkspan_program_info INTERFACE ${PROJECT_BINARY_DIR}/generated)
