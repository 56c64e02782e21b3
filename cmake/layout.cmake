# Where things land, the same in the build tree and in an installation:
#   <prefix>/bin/               larkspan, tallyfold (and the updater program)
#   <prefix>/lib/<triplet>/larkspan/ the browser module (<libdir>/larkspan elsewhere)
# The programs find the module by its path relative to their own folder, so a
# build runs in place and an installation runs wherever it was put; no
# build-tree path is compiled into a program.
include(GNUInstallDirs)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
# A private module goes in the multiarch library folder where Debian has one
# (/usr/lib/<triplet>/larkspan): the package tools then do not take it for a
# shared library of the system and run no ldconfig for it.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(LARKSPAN_MODULE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/larkspan)
else()
  set(LARKSPAN_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/larkspan)
endif()
file(RELATIVE_PATH LARKSPAN_MODULE_DIR_FROM_BIN
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${LARKSPAN_MODULE_DIR})
# The seller's guide with its pictures (docs/), opened from the main window's
# 使用说明 page; outside the doc folder, which a system may install without.
set(LARKSPAN_GUIDE_DIR ${CMAKE_INSTALL_DATADIR}/larkspan/guide)
file(RELATIVE_PATH LARKSPAN_GUIDE_DIR_FROM_BIN
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${LARKSPAN_GUIDE_DIR})

# The version as the programs know it, in one generated header; only the few
# files that include it are rebuilt when the version changes.
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_info.h.in
               ${PROJECT_BINARY_DIR}/generated/program_info.h @ONLY)
add_library(larkspan_program_info INTERFACE)
target_include_directories(larkspan_program_info INTERFACE ${PROJECT_BINARY_DIR}/generated)
