# Builds the Windows installer velmo-wallet-setup-<version>.exe with makensis, and on request
# Authenticode-signs it and the programs inside it, and signs it with minisign for the panel:
#
#   cmake -DCONFIG=<settings written by packaging/windows/CMakeLists.txt> [-D<setting>=...]
#         -P build_installer.cmake
#
# Settings (a -D on the command line wins over CONFIG's value):
#   MAKENSIS, NSI               makensis and packaging/windows/velmo_wallet.nsi
#   OUTPUT                      the installer to write (its folder is made)
#   VERSION, PUBLISHER, COPYRIGHT
#   PROGRAM, LOADER, LOADER_LICENSE, ICON
#                               the built velmo_wallet.exe, WebView2Loader.dll, the SDK's
#                               LICENSE.txt and the installer's icon
#   AUTHENTICODE_CERT, AUTHENTICODE_KEY [AUTHENTICODE_PASSWORD_FILE, AUTHENTICODE_TIMESTAMP_URL]
#                               when set: velmo_wallet.exe, the uninstaller and the installer
#                               are signed (OSSLSIGNCODE); unset: nothing is
#   MINISIGN_SECRET_KEY         when set: <OUTPUT>.minisig (MINISIGN), whose trusted comment
#                               binds it to the installer's name and version
#   REQUIRE_MINISIGN            ON: a missing MINISIGN_SECRET_KEY is an error (a release)
#   TRUSTED_PUBLIC_KEY          when set: the signature must verify with this public key, the
#                               one that the shells are built to trust
if(CONFIG)
  include("${CONFIG}")
endif()
foreach(required MAKENSIS NSI OUTPUT VERSION PUBLISHER PROGRAM LOADER LOADER_LICENSE ICON)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "build_installer.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)([-+][0-9A-Za-z.+-]*)?$")
  message(FATAL_ERROR "build_installer.cmake: version `${VERSION}` is not a semantic version")
endif()
if(REQUIRE_MINISIGN AND NOT MINISIGN_SECRET_KEY)
  message(FATAL_ERROR "a release needs the minisign secret key: set VELMO_RELEASE_SECRET_KEY")
endif()
if(MINISIGN_SECRET_KEY AND NOT MINISIGN)
  message(FATAL_ERROR "build_installer.cmake: the release signature needs minisign")
endif()
# The installer's own version resource takes four numbers.
set(version_quad "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
get_filename_component(output_name "${OUTPUT}" NAME)
set(work "${OUTPUT}.parts")
file(REMOVE_RECURSE "${work}")
file(REMOVE "${OUTPUT}" "${OUTPUT}.minisig")
file(MAKE_DIRECTORY "${work}" "${output_dir}")

# A failure leaves nothing behind that could be published.
function(fail)
  file(REMOVE_RECURSE "${work}")
  file(REMOVE "${OUTPUT}" "${OUTPUT}.minisig")
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

set(signing OFF)
if(AUTHENTICODE_CERT OR AUTHENTICODE_KEY)
  if(NOT AUTHENTICODE_CERT OR NOT AUTHENTICODE_KEY)
    message(FATAL_ERROR "build_installer.cmake: Authenticode signing needs both "
                        "AUTHENTICODE_CERT and AUTHENTICODE_KEY")
  endif()
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "build_installer.cmake: Authenticode signing needs osslsigncode")
  endif()
  set(signing ON)
  set(sign_command "${CMAKE_COMMAND}" "-DOSSLSIGNCODE=${OSSLSIGNCODE}"
      "-DCERT=${AUTHENTICODE_CERT}" "-DKEY=${AUTHENTICODE_KEY}" "-DDESCRIPTION=Velmo-wallet")
  if(AUTHENTICODE_PASSWORD_FILE)
    list(APPEND sign_command "-DPASSWORD_FILE=${AUTHENTICODE_PASSWORD_FILE}")
  endif()
  if(AUTHENTICODE_TIMESTAMP_URL)
    list(APPEND sign_command "-DTIMESTAMP_URL=${AUTHENTICODE_TIMESTAMP_URL}")
  endif()
endif()
set(sign_script "${CMAKE_CURRENT_LIST_DIR}/authenticode_sign.cmake")

function(sign_program file)
  execute_process(COMMAND ${sign_command} "-DFILE=${file}" -P "${sign_script}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("could not Authenticode-sign ${file}")
  endif()
endfunction()

# The program goes in as it was built, or as a signed copy.
set(program "${PROGRAM}")
if(signing)
  set(program "${work}/velmo_wallet.exe")
  file(COPY_FILE "${PROGRAM}" "${program}")
  sign_program("${program}")
endif()

# NSIS string text: `$` starts a variable and `$\"` is a quote.
function(nsis_text out text)
  string(REPLACE "$" "$$" text "${text}")
  string(REPLACE "\"" "$\\\"" text "${text}")
  string(REPLACE "\n" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(settings "; Written by build_installer.cmake for ${output_name}.\n")
foreach(pair "VERSION;${VERSION}" "VERSION_QUAD;${version_quad}" "PUBLISHER;${PUBLISHER}"
             "COPYRIGHT;${COPYRIGHT}" "PROGRAM;${program}" "LOADER;${LOADER}"
             "LOADER_LICENSE;${LOADER_LICENSE}" "ICON;${ICON}" "OUTFILE;${OUTPUT}")
  list(POP_FRONT pair name)
  string(JOIN ";" value ${pair})
  nsis_text(value "${value}")
  string(APPEND settings "!define ${name} \"${value}\"\n")
endforeach()
if(signing)
  # makensis runs this through the shell with %1, the uninstaller it is about to pack.
  set(command "")
  foreach(word ${sign_command} "-DFILE=%1" -P "${sign_script}")
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND command "'${word}' ")
  endforeach()
  nsis_text(command "${command}")
  string(APPEND settings "!define UNINSTALLER_SIGN_COMMAND \"${command}\"\n")
endif()
file(WRITE "${work}/settings.nsh" "${settings}")

execute_process(COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8
                        "-DSETTINGS=${work}/settings.nsh" "${NSI}"
                WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS "${OUTPUT}")
  fail("makensis could not build ${output_name} (${status}):\n${output}")
endif()
if(signing)
  sign_program("${OUTPUT}")
endif()

if(MINISIGN_SECRET_KEY)
  # minisign asks for the key's password on the terminal, when it has one.
  execute_process(COMMAND "${MINISIGN}" -S -s "${MINISIGN_SECRET_KEY}" -m "${OUTPUT}"
                          -x "${OUTPUT}.minisig" -t "file:${output_name} version:${VERSION}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("minisign could not sign ${output_name} (${status})")
  endif()
  if(TRUSTED_PUBLIC_KEY)
    execute_process(COMMAND "${MINISIGN}" -V -P "${TRUSTED_PUBLIC_KEY}" -m "${OUTPUT}"
                            -x "${OUTPUT}.minisig"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      fail("the signature of ${output_name} does not verify with the key that the shells "
           "trust (${TRUSTED_PUBLIC_KEY}): ${output}")
    endif()
  endif()
endif()
file(REMOVE_RECURSE "${work}")
