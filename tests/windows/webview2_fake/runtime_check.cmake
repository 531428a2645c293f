# The check that the runtime works with the real loader: a test program under Wine that loads
# WebView2Loader.dll from beside itself, makes an environment and a view on a real window, and
# drives them through the control port.
if(NOT VELMO_BUILD_TESTS)
  return()
endif()

add_executable(webview2_runtime_check runtime_check.cpp)
target_compile_features(webview2_runtime_check PRIVATE cxx_std_23)
target_compile_options(webview2_runtime_check PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(webview2_runtime_check PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
  "VELMO_TEST_RUNTIME_DIR=\"${velmo_runtime_dir}\"")
target_include_directories(webview2_runtime_check PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(webview2_runtime_check PRIVATE
  velmo_webview2_sdk nlohmann_json::nlohmann_json GTest::gtest_main ws2_32 ole32 shlwapi uuid)
add_dependencies(webview2_runtime_check velmo_webview2_fake)
add_custom_command(TARGET webview2_runtime_check POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELMO_WEBVIEW2_LOADER_DLL}"
          "$<TARGET_FILE_DIR:webview2_runtime_check>/WebView2Loader.dll"
  VERBATIM)
# It makes windows, so it runs on an X display of its own; the prefix's one desktop process
# is shared with the other tests that show windows.
find_program(VELMO_XVFB Xvfb REQUIRED)
add_test(NAME windows.webview2_runtime_check
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/wine-with-display.sh" "${VELMO_WINE}" "${VELMO_WINESERVER}"
          "${VELMO_WINE_PREFIX}" "$<TARGET_FILE:webview2_runtime_check>" --gtest_brief=1
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
set_tests_properties(windows.webview2_runtime_check PROPERTIES
  LABELS windows TIMEOUT 120 RESOURCE_LOCK velmo_wine_prefix)

# The runtime built as an older release, through the same loader (one environment per process,
# so a program of its own).
add_executable(webview2_older_release_check older_release_check.cpp)
target_compile_features(webview2_older_release_check PRIVATE cxx_std_23)
target_compile_options(webview2_older_release_check PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(webview2_older_release_check PRIVATE UNICODE _UNICODE
  WIN32_LEAN_AND_MEAN "VELMO_TEST_OLDER_RUNTIME_DIR=\"${velmo_older_runtime_dir}\"")
target_include_directories(webview2_older_release_check PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(webview2_older_release_check PRIVATE
  velmo_webview2_sdk GTest::gtest_main ole32 uuid)
add_dependencies(webview2_older_release_check velmo_webview2_fake_older webview2_runtime_check)
add_test(NAME windows.webview2_older_release_check
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/wine-with-display.sh" "${VELMO_WINE}" "${VELMO_WINESERVER}"
          "${VELMO_WINE_PREFIX}" "$<TARGET_FILE:webview2_older_release_check>" --gtest_brief=1
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
set_tests_properties(windows.webview2_older_release_check PROPERTIES
  LABELS windows TIMEOUT 120 RESOURCE_LOCK velmo_wine_prefix)
