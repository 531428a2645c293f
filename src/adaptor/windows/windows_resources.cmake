# velmo_configure_windows_resources(<out_dir> [VERSION v] [PUBLISHER p] [COPYRIGHT c]
#                                   [RESULT_VARIABLE var])
#
# Writes <out_dir>/velmo_wallet.rc, the version resource, icon group and manifest of the
# executable, from VELMO_VERSION, VELMO_PUBLISHER and VELMO_COPYRIGHT unless given. Sets
# <var> (default VELMO_WINDOWS_RC) in the caller's scope to the file's path; a Windows build
# adds that file to the executable's sources. The .rc is UTF-8 and says so to the compiler.
set(VELMO_WINDOWS_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Resource-script string literal: backslashes doubled, double quotes written twice.
function(_velmo_rc_escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(velmo_configure_windows_resources out_dir)
  # PARSE_ARGV keeps semicolons inside the texts.
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION;PUBLISHER;COPYRIGHT;RESULT_VARIABLE" "")
  foreach(setting VERSION PUBLISHER COPYRIGHT)
    if(NOT DEFINED ARG_${setting})
      set(ARG_${setting} "${VELMO_${setting}}")
    endif()
  endforeach()
  if(NOT ARG_RESULT_VARIABLE)
    set(ARG_RESULT_VARIABLE VELMO_WINDOWS_RC)
  endif()
  if(NOT ARG_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)([-+].*)?$")
    message(FATAL_ERROR "velmo_configure_windows_resources: version `${ARG_VERSION}` is not "
                        "a semantic version")
  endif()
  foreach(part 1 2 3)
    if(CMAKE_MATCH_${part} GREATER 65535)
      message(FATAL_ERROR "velmo_configure_windows_resources: version `${ARG_VERSION}` has a "
                          "number above 65535, which the version resource cannot hold")
    endif()
  endforeach()
  set(VELMO_RC_VERSION_MAJOR "${CMAKE_MATCH_1}")
  set(VELMO_RC_VERSION_MINOR "${CMAKE_MATCH_2}")
  set(VELMO_RC_VERSION_PATCH "${CMAKE_MATCH_3}")
  # Leading zeros would read as octal in the script.
  math(EXPR VELMO_RC_VERSION_MAJOR "${VELMO_RC_VERSION_MAJOR}")
  math(EXPR VELMO_RC_VERSION_MINOR "${VELMO_RC_VERSION_MINOR}")
  math(EXPR VELMO_RC_VERSION_PATCH "${VELMO_RC_VERSION_PATCH}")

  _velmo_rc_escape(VELMO_RC_VERSION "${ARG_VERSION}")
  _velmo_rc_escape(VELMO_RC_PUBLISHER "${ARG_PUBLISHER}")
  _velmo_rc_escape(VELMO_RC_COPYRIGHT "${ARG_COPYRIGHT}")
  _velmo_rc_escape(VELMO_RC_PRODUCT "Velmo-wallet")
  _velmo_rc_escape(VELMO_RC_ICON "${PROJECT_SOURCE_DIR}/src/config/icons/icon.ico")
  _velmo_rc_escape(VELMO_RC_MANIFEST "${VELMO_WINDOWS_RESOURCES_DIR}/velmo_wallet.manifest")

  set(rc "${out_dir}/velmo_wallet.rc")
  configure_file("${VELMO_WINDOWS_RESOURCES_DIR}/velmo_wallet.rc.in" "${rc}" @ONLY)
  set(${ARG_RESULT_VARIABLE} "${rc}" PARENT_SCOPE)
endfunction()
