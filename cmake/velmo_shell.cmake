# velmo_add_shell(<target> [SERVICE_DOMAIN d] [PANEL_URL u] [VERSION v] [PUBLIC_KEY k]
#                 [PUBLISHER p] [COPYRIGHT c])
#
# Adds a shell executable with its own compiled-in build settings. Only two small generated
# sources differ between variants; everything else is shared, so extra variants are cheap.
set(VELMO_SHELL_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(velmo_add_shell target)
  set(settings SERVICE_DOMAIN PANEL_URL VERSION PUBLIC_KEY PUBLISHER COPYRIGHT)
  cmake_parse_arguments(PARSE_ARGV 1 VELMO_ARG "" "${settings}" "")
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
  foreach(setting VERSION PUBLIC_KEY PUBLISHER COPYRIGHT)
    if(NOT DEFINED VELMO_ARG_${setting})
      if(setting STREQUAL "PUBLIC_KEY")
        set(VELMO_ARG_${setting} "${VELMO_UPDATE_PUBLIC_KEY}")
      else()
        set(VELMO_ARG_${setting} "${VELMO_${setting}}")
      endif()
    endif()
  endforeach()
  foreach(setting SERVICE_DOMAIN PANEL_URL VERSION PUBLIC_KEY PUBLISHER COPYRIGHT)
    if(VELMO_ARG_${setting} MATCHES "\\)velmo\"")
      message(FATAL_ERROR "${target}: ${setting} must not contain `)velmo\"`")
    endif()
  endforeach()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_generated")
  set(VELMO_TARGET "${target}")
  configure_file("${VELMO_SHELL_CMAKE_DIR}/build_settings.cpp.in" "${dir}/build_settings.cpp" @ONLY)
  velmo_embed("${dir}/bridge_script.cpp"
    INPUT "${PROJECT_SOURCE_DIR}/src/bridge/desktop_bridge.js"
    NAMESPACE velmo::build SYMBOL kBridgeScript
    REPLACE "@VELMO_SERVICE_DOMAIN@" "${VELMO_ARG_SERVICE_DOMAIN}")

  add_executable(${target} "${PROJECT_SOURCE_DIR}/src/main/main.cpp"
                 "${dir}/build_settings.cpp" "${dir}/bridge_script.cpp")
  target_link_libraries(${target} PRIVATE velmo_gtk)
endfunction()
