# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), pinned: restored once per build tree
# with the machine's NuGet client (dotnet), its .nupkg checked against the SHA-512 below and its
# author signature against Microsoft's certificate, then unpacked from that very archive.
#
# Gives, when a NuGet client is there (VELMO_HAVE_WEBVIEW2 ON):
#   velmo_webview2_sdk         the SDK's header folder (a system folder) and the EventToken.h
#                              forwarder that Debian's mingw-w64 lacks (it has eventtoken.h)
#   VELMO_WEBVIEW2_LOADER_DLL  build/native/x64/WebView2Loader.dll, shipped beside the program
#   VELMO_WEBVIEW2_LICENSE     the package's LICENSE.txt, shipped with it
# Without one, the WebView2 program and its tests are left out, with one line saying so.

set(VELMO_WEBVIEW2_VERSION "1.0.3719.77")
set(VELMO_WEBVIEW2_SHA512
    "0a9abb1068228e208dd258354654d9b99711933ca8fd4494f5c1093123e1e851b83cb8e64c4a49e4d2ae26a434e8e36755501109c4cb7f7d488e3845254ac0a7")
# SHA-256 of the certificate that signs Microsoft's own packages (the package's author signature).
set(VELMO_WEBVIEW2_AUTHOR_CERTIFICATE
    "566A31882BE208BE4422F7CFD66ED09F5D4524A5994F50CCC8B05EC0528C1353")

set(VELMO_HAVE_WEBVIEW2 OFF)
find_program(VELMO_DOTNET dotnet)
if(NOT VELMO_DOTNET)
  message(STATUS "WebView2 SDK: no NuGet client (dotnet) on this machine; the WebView2 "
                 "program velmo_wallet.exe and its tests are left out")
  return()
endif()

set(velmo_wv2_root "${CMAKE_BINARY_DIR}/_deps/webview2")
set(velmo_wv2_sdk "${velmo_wv2_root}/sdk-${VELMO_WEBVIEW2_VERSION}")
set(velmo_wv2_stamp "${velmo_wv2_sdk}.verified")

if(NOT EXISTS "${velmo_wv2_stamp}")
  set(downloads "${velmo_wv2_root}/download")
  set(nupkg_name "microsoft.web.webview2.${VELMO_WEBVIEW2_VERSION}.nupkg")
  set(nupkg "${downloads}/microsoft.web.webview2/${VELMO_WEBVIEW2_VERSION}/${nupkg_name}")
  file(REMOVE_RECURSE "${downloads}" "${velmo_wv2_sdk}")
  message(STATUS "WebView2 SDK: restoring Microsoft.Web.WebView2 ${VELMO_WEBVIEW2_VERSION}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            "${VELMO_DOTNET}" package download "Microsoft.Web.WebView2@${VELMO_WEBVIEW2_VERSION}"
            --output "${downloads}"
    RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
  if(NOT restored EQUAL 0 OR NOT EXISTS "${nupkg}")
    message(FATAL_ERROR "WebView2 SDK: dotnet could not restore Microsoft.Web.WebView2 "
                        "${VELMO_WEBVIEW2_VERSION}:\n${restore_output}")
  endif()
  file(SHA512 "${nupkg}" actual)
  if(NOT actual STREQUAL VELMO_WEBVIEW2_SHA512)
    message(FATAL_ERROR "WebView2 SDK: ${nupkg_name} has SHA-512 ${actual}, not the pinned "
                        "${VELMO_WEBVIEW2_SHA512}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            "${VELMO_DOTNET}" nuget verify --all
            --certificate-fingerprint "${VELMO_WEBVIEW2_AUTHOR_CERTIFICATE}" "${nupkg}"
    RESULT_VARIABLE verified OUTPUT_VARIABLE verify_output ERROR_VARIABLE verify_output)
  if(NOT verified EQUAL 0)
    message(FATAL_ERROR "WebView2 SDK: the signature of ${nupkg_name} does not verify:\n"
                        "${verify_output}")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${nupkg}" DESTINATION "${velmo_wv2_sdk}"
       PATTERNS build/native/include/* build/native/x64/* LICENSE.txt NOTICE.txt)
  file(TOUCH "${velmo_wv2_stamp}")
endif()

# WebView2.h includes "EventToken.h"; Debian's mingw-w64 has the same header as eventtoken.h.
set(velmo_wv2_compat "${velmo_wv2_root}/compat")
file(MAKE_DIRECTORY "${velmo_wv2_compat}")
file(CONFIGURE OUTPUT "${velmo_wv2_compat}/EventToken.h"
     CONTENT "#pragma once\n#include <eventtoken.h>\n")

add_library(velmo_webview2_sdk INTERFACE IMPORTED GLOBAL)
# An imported target's folders are system folders: the SDK's header compiles with -Werror there.
set_target_properties(velmo_webview2_sdk PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${velmo_wv2_sdk}/build/native/include;${velmo_wv2_compat}")
set(VELMO_WEBVIEW2_LOADER_DLL "${velmo_wv2_sdk}/build/native/x64/WebView2Loader.dll")
set(VELMO_WEBVIEW2_LICENSE "${velmo_wv2_sdk}/LICENSE.txt")
set(VELMO_HAVE_WEBVIEW2 ON)
message(STATUS "WebView2 SDK: Microsoft.Web.WebView2 ${VELMO_WEBVIEW2_VERSION}, verified")
