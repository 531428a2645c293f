# The Windows build (cmake --preset windows, with cmake/mingw-w64-x86_64.cmake): the portable
# core and its unit tests, cross-compiled with Debian's mingw-w64 and run under Wine. Libraries
# that Debian has no mingw-w64 build of are compiled here for the target, from Debian's own
# packages (cmake/windows/LIBRARIES.md lists them with their versions and licences).

# The programs carry the compiler's runtime (libstdc++, libgcc, winpthread) inside, so that
# they need no DLL beside them, on Windows as under Wine.
add_link_options(-static)

# GCC 12 warns of an overlapping copy inside libstdc++'s `"literal" + std::string&&` once that
# is inlined at -O2 (GCC bug 105651, a false positive fixed in GCC 13).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)

# nlohmann-json is header-only: Debian's header, seen through a build-tree folder that holds
# only it, so that the native /usr/include never joins the cross compiler's search path.
find_path(VELMO_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
set(velmo_json_include "${CMAKE_BINARY_DIR}/_deps/nlohmann-json/include")
file(MAKE_DIRECTORY "${velmo_json_include}")
file(CREATE_LINK "${VELMO_NLOHMANN_JSON_DIR}/nlohmann" "${velmo_json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${velmo_json_include}")

include(${CMAKE_CURRENT_LIST_DIR}/libsodium.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/icu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/webview2.cmake)

# The build's own tools run on the build machine: compiled for it in a build of their own.
include(ExternalProject)
set(velmo_host_tools "${CMAKE_BINARY_DIR}/_deps/host-tools")
ExternalProject_Add(velmo_host_tools
  SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/host_tools"
  BINARY_DIR "${velmo_host_tools}"
  PREFIX "${CMAKE_BINARY_DIR}/_deps/host-tools-ep"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release "-DVELMO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${velmo_host_tools}/tools/velmo_ico_to_rgba"
  INSTALL_COMMAND "")
add_executable(velmo_ico_to_rgba IMPORTED GLOBAL)
set_target_properties(velmo_ico_to_rgba PROPERTIES
  IMPORTED_LOCATION "${velmo_host_tools}/tools/velmo_ico_to_rgba")
add_dependencies(velmo_ico_to_rgba velmo_host_tools)

if(VELMO_BUILD_TESTS)
  # GoogleTest from the sources of Debian's googletest package, built for the target.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL
                   SYSTEM)
  include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
endif()
