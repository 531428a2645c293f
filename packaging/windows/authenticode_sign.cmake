# Authenticode-signs one Windows program in place with osslsigncode:
#
#   cmake -DFILE=<exe> -DOSSLSIGNCODE=<osslsigncode> -DCERT=<certificate chain, PEM or DER>
#         -DKEY=<private key> [-DPASSWORD_FILE=<file>] [-DTIMESTAMP_URL=<RFC 3161 server>]
#         [-DTIME=<unix time of the signature>] [-DDESCRIPTION=<text>] [-DURL=<url>]
#         -P authenticode_sign.cmake
#
# The signature is SHA-256. Without TIME the signing time is now (SOURCE_DATE_EPOCH when set);
# a time-stamp server's countersignature keeps the signature valid after the certificate ends.
foreach(required FILE OSSLSIGNCODE CERT KEY)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "authenticode_sign.cmake: ${required} is not set")
  endif()
endforeach()
foreach(input FILE CERT KEY)
  if(NOT EXISTS "${${input}}")
    message(FATAL_ERROR "authenticode_sign.cmake: ${input} `${${input}}` does not exist")
  endif()
endforeach()

set(arguments sign -h sha256 -certs "${CERT}" -key "${KEY}")
if(PASSWORD_FILE)
  list(APPEND arguments -readpass "${PASSWORD_FILE}")
endif()
if(DESCRIPTION)
  list(APPEND arguments -n "${DESCRIPTION}")
endif()
if(URL)
  list(APPEND arguments -i "${URL}")
endif()
if(TIMESTAMP_URL)
  list(APPEND arguments -ts "${TIMESTAMP_URL}")
endif()
if(NOT DEFINED TIME AND DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TIME "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(DEFINED TIME AND NOT TIME STREQUAL "")
  list(APPEND arguments -time "${TIME}")
endif()

# osslsigncode writes a new file; the signed one replaces the input only once it is whole.
set(signed "${FILE}.signed")
file(REMOVE "${signed}")
execute_process(COMMAND "${OSSLSIGNCODE}" ${arguments} -in "${FILE}" -out "${signed}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "osslsigncode could not sign ${FILE} (${status}):\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
