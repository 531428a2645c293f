# velmo_add_shell(<target> [SERVICE_DOMAIN d] [PANEL_URL u] [VERSION v] [PUBLIC_KEY k]
#                 [PUBLISHER p] [COPYRIGHT c] [SIGN_IN_HOSTS "h1 h2"] [MOCK_CAPTURE_DEVICES])
#
# MOCK_CAPTURE_DEVICES, for test builds only, gives pages the engine's stand-in camera and
# microphone instead of the system's (WebKitGTK; the Windows program ignores it).
#
# Adds a shell executable with its own compiled-in build settings. Only two small generated
# sources differ between variants; everything else is shared, so extra variants are cheap.
#
# On Windows the executable is the WebView2 program <target>.exe (GUI subsystem, wide entry
# point, the compiler's runtime linked in), with its version resource, icon group and manifest,
# and the WebView2 loader and the SDK's licence copied beside it.
set(VELMO_SHELL_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
if(WIN32)
  enable_language(RC)
  include(${PROJECT_SOURCE_DIR}/src/adaptor/windows/windows_resources.cmake)
endif()

function(velmo_add_shell target)
  set(settings SERVICE_DOMAIN PANEL_URL VERSION PUBLIC_KEY PUBLISHER COPYRIGHT SIGN_IN_HOSTS)
  cmake_parse_arguments(PARSE_ARGV 1 VELMO_ARG "MOCK_CAPTURE_DEVICES" "${settings}" "")
  # An empty value ("") is a value: cmake_parse_arguments leaves it undefined, so tell a
  # setting given as "" from one not given at all.
  set(given "")
  math(EXPR last "${ARGC} - 1")
  if(last GREATER_EQUAL 1)
    foreach(i RANGE 1 ${last})
      if("${ARGV${i}}" IN_LIST settings)
        list(APPEND given "${ARGV${i}}")
      endif()
    endforeach()
  endif()
  foreach(setting ${settings})
    if(NOT DEFINED VELMO_ARG_${setting} AND setting IN_LIST given)
      set(VELMO_ARG_${setting} "")
    endif()
  endforeach()

  if(NOT DEFINED VELMO_ARG_SERVICE_DOMAIN)
    set(VELMO_ARG_SERVICE_DOMAIN "${VELMO_SERVICE_DOMAIN}")
  endif()
  if(NOT VELMO_ARG_SERVICE_DOMAIN MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
    message(FATAL_ERROR "${target}: service domain `${VELMO_ARG_SERVICE_DOMAIN}` must be a "
                        "lower-case ASCII host name")
  endif()
  if(NOT DEFINED VELMO_ARG_PANEL_URL)
    set(VELMO_ARG_PANEL_URL "https://app.${VELMO_ARG_SERVICE_DOMAIN}/app/wallet?standalone=1")
  endif()
  foreach(setting VERSION PUBLIC_KEY PUBLISHER COPYRIGHT SIGN_IN_HOSTS)
    if(NOT DEFINED VELMO_ARG_${setting})
      if(setting STREQUAL "PUBLIC_KEY")
        set(VELMO_ARG_${setting} "${VELMO_UPDATE_PUBLIC_KEY}")
      else()
        set(VELMO_ARG_${setting} "${VELMO_${setting}}")
      endif()
    endif()
  endforeach()
  # Sign-in hosts: lower-case ASCII host names, separated by spaces or commas.
  string(REGEX REPLACE "[ ,]+" " " VELMO_ARG_SIGN_IN_HOSTS "${VELMO_ARG_SIGN_IN_HOSTS}")
  string(STRIP "${VELMO_ARG_SIGN_IN_HOSTS}" VELMO_ARG_SIGN_IN_HOSTS)
  if(NOT VELMO_ARG_SIGN_IN_HOSTS MATCHES "^([a-z0-9]([a-z0-9.-]*[a-z0-9])?( |$))*$")
    message(FATAL_ERROR "${target}: sign-in hosts `${VELMO_ARG_SIGN_IN_HOSTS}` must be lower-case "
                        "ASCII host names separated by spaces or commas")
  endif()
  foreach(setting SERVICE_DOMAIN PANEL_URL VERSION PUBLIC_KEY PUBLISHER COPYRIGHT SIGN_IN_HOSTS)
    if(VELMO_ARG_${setting} MATCHES "\\)velmo\"")
      message(FATAL_ERROR "${target}: ${setting} must not contain `)velmo\"`")
    endif()
  endforeach()

  if(VELMO_ARG_MOCK_CAPTURE_DEVICES)
    set(VELMO_ARG_MOCK_CAPTURE_DEVICES true)
  else()
    set(VELMO_ARG_MOCK_CAPTURE_DEVICES false)
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_generated")
  set(VELMO_TARGET "${target}")
  configure_file("${VELMO_SHELL_CMAKE_DIR}/build_settings.cpp.in" "${dir}/build_settings.cpp" @ONLY)
  velmo_embed("${dir}/bridge_script.cpp"
    INPUT "${PROJECT_SOURCE_DIR}/src/bridge/desktop_bridge.js"
    NAMESPACE velmo::build SYMBOL kBridgeScript
    REPLACE "@VELMO_SERVICE_DOMAIN@" "${VELMO_ARG_SERVICE_DOMAIN}")

  if(WIN32)
    if(NOT VELMO_HAVE_WEBVIEW2)
      message(FATAL_ERROR "${target}: the Windows program needs the WebView2 SDK")
    endif()
    velmo_configure_windows_resources("${dir}" VERSION "${VELMO_ARG_VERSION}"
      PUBLISHER "${VELMO_ARG_PUBLISHER}" COPYRIGHT "${VELMO_ARG_COPYRIGHT}"
      RESULT_VARIABLE rc)
    add_executable(${target} WIN32 "${PROJECT_SOURCE_DIR}/src/main/main_windows.cpp"
                   "${dir}/build_settings.cpp" "${dir}/bridge_script.cpp" "${rc}")
    target_compile_options(${target} PRIVATE -municode)
    # Without the link time in its header, the same sources give the same program, byte for
    # byte (the installer built from it is then reproducible too).
    target_link_options(${target} PRIVATE -mwindows -municode -static -Wl,--no-insert-timestamp)
    target_link_libraries(${target} PRIVATE velmo_webview2)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELMO_WEBVIEW2_LOADER_DLL}"
              "${VELMO_WEBVIEW2_LICENSE}" "$<TARGET_FILE_DIR:${target}>"
      COMMENT "Putting WebView2Loader.dll and its licence beside ${target}.exe"
      VERBATIM)
  else()
    add_executable(${target} "${PROJECT_SOURCE_DIR}/src/main/main.cpp"
                   "${dir}/build_settings.cpp" "${dir}/bridge_script.cpp")
    target_link_libraries(${target} PRIVATE velmo_gtk)
  endif()
endfunction()
