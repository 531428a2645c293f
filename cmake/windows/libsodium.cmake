# libsodium for the Windows build: Debian's source package, configured by its own autotools
# build for the cross compiler, minimal (the signing and hashing primitives the update check
# uses) and static. Built once per build tree; the imported target has the name the Linux build
# gets from pkg-config, so src/update links it the same way.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)

velmo_debian_source(libsodium libsodium-dev velmo_sodium_source)

set(velmo_sodium_prefix "${CMAKE_BINARY_DIR}/_deps/libsodium")
ExternalProject_Add(velmo_libsodium
  SOURCE_DIR "${velmo_sodium_source}"
  BINARY_DIR "${CMAKE_BINARY_DIR}/_deps/libsodium-build"
  INSTALL_DIR "${velmo_sodium_prefix}"
  PREFIX "${CMAKE_BINARY_DIR}/_deps/libsodium-ep"
  # The source package carries no generated configure script; autoreconf makes it from the
  # package's own configure.ac (autogen.sh would also fetch config.guess from the network).
  PATCH_COMMAND autoreconf -fi <SOURCE_DIR>
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --quiet --host=${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32
                    --prefix=<INSTALL_DIR> --enable-minimal --disable-shared --enable-static
                    --disable-dependency-tracking
                    CC=${CMAKE_C_COMPILER} "CFLAGS=-O2"
  BUILD_BYPRODUCTS "${velmo_sodium_prefix}/lib/libsodium.a"
  LOG_PATCH ON
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY "${velmo_sodium_prefix}/include")
add_library(PkgConfig::SODIUM STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION "${velmo_sodium_prefix}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${velmo_sodium_prefix}/include"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  # sodium_init's random source (RtlGenRandom).
  INTERFACE_LINK_LIBRARIES advapi32)
add_dependencies(PkgConfig::SODIUM velmo_libsodium)
