# velmo_add_windows_installer(<target> PROGRAM <program target> OUTPUT <installer path>
#                             [VERSION v] [PUBLISHER p] [COPYRIGHT c])
#
# Adds <target>, built with ALL (nothing, with a warning, where makensis is missing), that packs the Windows program <program target> (installed as
# velmo_wallet.exe, with WebView2Loader.dll and the SDK's LICENSE.txt) into the per-user
# installer <installer path> with makensis (build_installer.cmake, velmo_wallet.nsi). VERSION,
# PUBLISHER and COPYRIGHT default to the build's and should be the program's own. Sets
# <target>_CONFIG in the caller's scope: the settings file that build_installer.cmake reads,
# for targets that build the same installer otherwise (signed, for a release).
set(VELMO_WINDOWS_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL
    "packaging/windows, for velmo_add_windows_installer in other folders")
find_program(VELMO_MAKENSIS makensis)
find_program(VELMO_OSSLSIGNCODE osslsigncode)

function(velmo_add_windows_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PROGRAM;OUTPUT;VERSION;PUBLISHER;COPYRIGHT" "")
  foreach(setting VERSION PUBLISHER COPYRIGHT)
    if(NOT DEFINED ARG_${setting})
      set(ARG_${setting} "${VELMO_${setting}}")
    endif()
  endforeach()
  if(NOT ARG_PROGRAM OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "velmo_add_windows_installer: PROGRAM and OUTPUT are needed")
  endif()
  if(NOT VELMO_MAKENSIS)
    message(WARNING "${target} is not built: it needs makensis; install nsis "
                    "(scripts/install-deps.sh does)")
    return()
  endif()

  # Each value as a bracket argument, so that no character of it is read by CMake.
  set(config "# Settings of ${target} for build_installer.cmake; a -D given before -P wins.\n")
  foreach(pair "MAKENSIS;${VELMO_MAKENSIS}" "OSSLSIGNCODE;${VELMO_OSSLSIGNCODE}"
               "NSI;${VELMO_WINDOWS_PACKAGING_DIR}/velmo_wallet.nsi" "OUTPUT;${ARG_OUTPUT}"
               "VERSION;${ARG_VERSION}" "PUBLISHER;${ARG_PUBLISHER}" "COPYRIGHT;${ARG_COPYRIGHT}"
               "PROGRAM;$<TARGET_FILE:${ARG_PROGRAM}>" "LOADER;${VELMO_WEBVIEW2_LOADER_DLL}"
               "LOADER_LICENSE;${VELMO_WEBVIEW2_LICENSE}"
               "ICON;${PROJECT_SOURCE_DIR}/src/config/icons/icon.ico")
    list(POP_FRONT pair name)
    string(JOIN ";" value ${pair})
    if(value MATCHES "]==]")
      message(FATAL_ERROR "${target}: ${name} must not contain `]==]`")
    endif()
    string(APPEND config "if(NOT DEFINED ${name})\n  set(${name} [==[${value}]==])\nendif()\n")
  endforeach()
  set(config_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.config.cmake")
  file(GENERATE OUTPUT "${config_file}" CONTENT "${config}")

  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} "-DCONFIG=${config_file}"
            -P "${VELMO_WINDOWS_PACKAGING_DIR}/build_installer.cmake"
    DEPENDS ${ARG_PROGRAM} "${config_file}" "${VELMO_WINDOWS_PACKAGING_DIR}/velmo_wallet.nsi"
            "${VELMO_WINDOWS_PACKAGING_DIR}/build_installer.cmake"
            "${VELMO_WEBVIEW2_LOADER_DLL}" "${VELMO_WEBVIEW2_LICENSE}"
    COMMENT "Building the Windows installer ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${ARG_OUTPUT}")
  set(${target}_CONFIG "${config_file}" PARENT_SCOPE)
endfunction()
