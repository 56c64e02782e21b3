find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets UiTools Network WebEngineCore WebEngineWidgets)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
# The desktop's Secret Service (keyring), for keys that must not sit in a file.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# SQLCipher is linked statically: its sqlite3_* symbols must never meet the
# system libsqlite3 that other libraries load into the process.
find_library(SQLCIPHER_STATIC NAMES libsqlcipher.a REQUIRED)
find_path(SQLCIPHER_INCLUDE NAMES sqlcipher/sqlite3.h REQUIRED)
# An imported library (not an interface one), so that libcrypto always follows
# the archive on the link line, also where libcrypto is linked earlier.
add_library(sqlcipher_static STATIC IMPORTED GLOBAL)
set_target_properties(sqlcipher_static PROPERTIES
  IMPORTED_LOCATION ${SQLCIPHER_STATIC}
  INTERFACE_INCLUDE_DIRECTORIES ${SQLCIPHER_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS SQLITE_HAS_CODEC
  INTERFACE_LINK_LIBRARIES "OpenSSL::Crypto;Threads::Threads;${CMAKE_DL_LIBS};m")
