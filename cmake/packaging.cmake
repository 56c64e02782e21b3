# `cpack -G DEB` in the build folder makes a package that apt installs, with
# everything it needs, on a plain Debian 12.
set(CPACK_PACKAGE_NAME larkspan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Larkspan collects product listings from other shopping sites, lets the\n"
    "seller edit them one by one or in bulk and publishes them to a Pinduoduo\n"
    "shop. Its companion Tallyfold finds Taobao shops and writes item links\n"
    "that Larkspan imports.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_VENDOR "Larkspan")
set(CPACK_PACKAGE_CONTACT "${LARKSPAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LARKSPAN_MAINTAINER}")
set(CPACK_GENERATOR DEB)
# Packaging builds nothing further (`make package` builds the programs first),
# so a build folder with the tests does not build them all again for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped: smaller, and no build-folder path travels in debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs and the browser module link, read off the files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded at run time and so named by no link line: Qt's window-system
# plugins, the browser's helper process, Qt's own Chinese texts, a CJK font
# and the certificates that HTTPS checks against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6webenginecore6-bin, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
