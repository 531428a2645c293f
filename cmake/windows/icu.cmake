# ICU for the Windows build: Debian's source package; only ICU's `common` library is compiled,
# with this project's compiler and flags, and its data is cut down to what the URL parser's
# UTS #46 mapping reads (uts46.nrm: NFC and the character properties are compiled into
# `common`). Debian's native icu-devtools, of the same version, take the item out of ICU's
# prebuilt data package (icupkg) and make an assembly source of the small package (genccode).
# The imported name matches the Linux build's pkg-config target, so src/url links it the same way.
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)

velmo_debian_source(icu libicu-dev velmo_icu_source)
set(velmo_icu "${velmo_icu_source}/source")

file(STRINGS "${velmo_icu}/common/unicode/uvernum.h" velmo_icu_major
     REGEX "^#define U_ICU_VERSION_MAJOR_NUM [0-9]+")
string(REGEX REPLACE ".* " "" velmo_icu_major "${velmo_icu_major}")
set(velmo_icu_data_name "icudt${velmo_icu_major}l")

find_program(VELMO_ICUPKG icupkg REQUIRED)
find_program(VELMO_GENCCODE genccode REQUIRED)

set(velmo_icu_data_dir "${CMAKE_BINARY_DIR}/_deps/icu-data")
set(velmo_icu_items uts46.nrm)
string(REPLACE ";" "\n" velmo_icu_item_list "${velmo_icu_items}")
file(WRITE "${velmo_icu_data_dir}/items.txt" "${velmo_icu_item_list}\n")
add_custom_command(
  OUTPUT "${velmo_icu_data_dir}/${velmo_icu_data_name}_dat.S"
  COMMAND ${CMAKE_COMMAND} -E rm -rf items "${velmo_icu_data_name}.dat"
  COMMAND ${CMAKE_COMMAND} -E make_directory items
  COMMAND ${VELMO_ICUPKG} -x "${velmo_icu_data_dir}/items.txt" -d items
          "${velmo_icu}/data/in/${velmo_icu_data_name}.dat"
  COMMAND ${VELMO_ICUPKG} -tl -s items -a "${velmo_icu_data_dir}/items.txt"
          new "${velmo_icu_data_name}.dat"
  COMMAND ${VELMO_GENCCODE} -q -a gcc-mingw64 -e icudt${velmo_icu_major} -d .
          "${velmo_icu_data_name}.dat"
  DEPENDS "${velmo_icu}/data/in/${velmo_icu_data_name}.dat" "${velmo_icu_data_dir}/items.txt"
  WORKING_DIRECTORY "${velmo_icu_data_dir}"
  COMMENT "Cutting ICU's data down to ${velmo_icu_items}"
  VERBATIM)

enable_language(ASM)
file(STRINGS "${velmo_icu}/common/sources.txt" velmo_icu_sources)
list(TRANSFORM velmo_icu_sources PREPEND "${velmo_icu}/common/")
add_library(velmo_icu_uc STATIC ${velmo_icu_sources}
            "${velmo_icu_data_dir}/${velmo_icu_data_name}_dat.S")
target_include_directories(velmo_icu_uc SYSTEM PUBLIC "${velmo_icu}/common")
target_compile_definitions(velmo_icu_uc
  PUBLIC U_STATIC_IMPLEMENTATION
  PRIVATE U_COMMON_IMPLEMENTATION U_ATTRIBUTE_DEPRECATED=)
# ICU's own code is not held to this project's warning flags.
target_compile_options(velmo_icu_uc PRIVATE -w -O2)
set_target_properties(velmo_icu_uc PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)
add_library(PkgConfig::ICU_UC ALIAS velmo_icu_uc)
