# Running the Windows build's tests: wine64 in a prefix of the build tree's own, made once at
# build time (wineboot), so that nothing of the user's Wine setup is read or changed.
find_program(VELMO_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(VELMO_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine)
if(NOT VELMO_WINE OR NOT VELMO_WINESERVER)
  message(FATAL_ERROR "the Windows tests need wine64 (scripts/install-deps.sh installs it)")
endif()

set(VELMO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(VELMO_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${VELMO_WINE}" "${VELMO_WINESERVER}"
                   "${VELMO_WINE_PREFIX}")
add_custom_command(
  OUTPUT "${VELMO_WINE_PREFIX}.made"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${VELMO_WINE_PREFIX}"
  COMMAND ${VELMO_WINE_RUN} wineboot --init
  # wineboot returns before the prefix's registry is written; the server writes it on exit.
  COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${VELMO_WINE_PREFIX}" ${VELMO_WINESERVER} --wait
  COMMAND ${CMAKE_COMMAND} -E touch "${VELMO_WINE_PREFIX}.made"
  COMMENT "Making the Wine prefix for the Windows tests"
  VERBATIM)
add_custom_target(velmo_wine_prefix ALL DEPENDS "${VELMO_WINE_PREFIX}.made")
# add_test(COMMAND <executable target>) runs the target under Wine in that prefix. Every test
# that runs Wine in it holds the resource lock "velmo_wine_prefix": the prefix's one Wine
# server and desktop serve one test at a time, so that a test without a display never starts
# the desktop that a test with windows then finds without one.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMO_WINE_RUN})

# gtest_discover_tests(<target> [PROPERTIES <name> <value>...])
#
# In the Windows build a test executable is one ctest entry, run once under Wine (listing each
# test by starting the executable under the emulator would cost a Wine start per test). The
# brief output names every failing test with its file, line and message. The entry carries the
# label "windows" besides the labels the group asks for.
function(gtest_discover_tests target)
  # GoogleTest's own keywords are taken so that none reads as a property; only the properties
  # and EXTRA_ARGS apply to a run of the whole executable.
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
    "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE"
    "EXTRA_ARGS;PROPERTIES")
  set(labels windows)
  set(properties "")
  while(ARG_PROPERTIES)
    list(POP_FRONT ARG_PROPERTIES name value)
    if(name STREQUAL "LABELS")
      list(APPEND labels ${value})
    elseif(name STREQUAL "TIMEOUT")
      # A group's time-out is a bound for one test; the entry runs them all.
    else()
      list(APPEND properties ${name} ${value})
    endif()
  endwhile()
  add_test(NAME windows.${target}
           COMMAND ${target} --gtest_brief=1 ${ARG_EXTRA_ARGS}
           WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(windows.${target} PROPERTIES LABELS "${labels}" TIMEOUT 300
                       RESOURCE_LOCK velmo_wine_prefix ${properties})
endfunction()
