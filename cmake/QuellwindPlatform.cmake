# Platform choice and third-party libraries. Everything comes from Debian's
# packages except minizip, which is compiled into the build folder from Debian's
# zlib source package (fetched by scripts/setup into .deps/minizip), and libsodium for
# Windows, the static library scripts/setup builds once from Debian's libsodium
# source package into .deps/libsodium-mingw.

if(WIN32)
  set(QW_PLATFORM win32)
  enable_language(RC)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  # One self-contained Quellwind.exe: no libstdc++, libgcc or winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  set(QW_PLATFORM posix)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# minizip from Debian's zlib source package on both platforms: mingw-w64 has no
# minizip package, and Debian's libminizip1 (1.1-8) compares the zip64 size markers
# with (unsigned long)-1, which never matches on 64-bit Linux, so it reads every
# zip64 item with the wrong sizes. One copy also means both programs read archives
# with the same code.
set(QW_MINIZIP_SOURCE_DIR "${CMAKE_SOURCE_DIR}/.deps/minizip" CACHE PATH
    "contrib/minizip of Debian's zlib source package (scripts/setup fetches it)")
if(NOT EXISTS "${QW_MINIZIP_SOURCE_DIR}/unzip.c")
  message(FATAL_ERROR "minizip sources missing in ${QW_MINIZIP_SOURCE_DIR}: run scripts/setup")
endif()
add_library(qw_minizip STATIC
  "${QW_MINIZIP_SOURCE_DIR}/unzip.c"
  "${QW_MINIZIP_SOURCE_DIR}/ioapi.c")
target_include_directories(qw_minizip SYSTEM PUBLIC "${QW_MINIZIP_SOURCE_DIR}")
target_link_libraries(qw_minizip PUBLIC ZLIB::ZLIB)
target_compile_options(qw_minizip PRIVATE -w)
add_library(Quellwind::minizip ALIAS qw_minizip)

if(WIN32)
  set(QW_SODIUM_DIR "${CMAKE_SOURCE_DIR}/.deps/libsodium-mingw" CACHE PATH
      "libsodium built for mingw-w64 from Debian's source package (scripts/setup builds it)")
  if(NOT EXISTS "${QW_SODIUM_DIR}/lib/libsodium.a")
    message(FATAL_ERROR "libsodium for mingw-w64 missing in ${QW_SODIUM_DIR}: run scripts/setup")
  endif()
  add_library(qw_sodium STATIC IMPORTED)
  set_target_properties(qw_sodium PROPERTIES
    IMPORTED_LOCATION "${QW_SODIUM_DIR}/lib/libsodium.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QW_SODIUM_DIR}/include"
    # Without it the headers declare every function as imported from a DLL.
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1)
  add_library(Quellwind::sodium ALIAS qw_sodium)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(Quellwind::sodium ALIAS PkgConfig::SODIUM)
  find_package(CURL REQUIRED)
  # SHA-256 of downloads and local files: libcrypto, which libcurl links already.
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(Threads REQUIRED)
endif()

# qw_module(NAME DIR [DEPS ...]): a static library of the portable .cpp files in DIR
# (an interface library while DIR has none yet).
function(qw_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()
