# velmo_throwaway_signing_key(<key path prefix> <out var> <what>)
#
# Makes a minisign key pair <prefix>.pub / <prefix>.key once per build tree (no password) and
# sets <out var> to the public key's base64 line, for shell variants that trust a key made at
# build time (the end-to-end tests, the demo). Never use it for a release key.
function(velmo_throwaway_signing_key prefix out_var what)
  find_program(VELMO_MINISIGN minisign)
  if(NOT VELMO_MINISIGN)
    message(FATAL_ERROR "${what} needs minisign to make its key; "
                        "install it (scripts/install-deps.sh does)")
  endif()
  if(NOT EXISTS "${prefix}.pub" OR NOT EXISTS "${prefix}.key")
    execute_process(COMMAND "${VELMO_MINISIGN}" -G -f -W -p "${prefix}.pub" -s "${prefix}.key"
                    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE error
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "minisign could not make the key of ${what}: ${status} ${error}")
    endif()
  endif()
  file(STRINGS "${prefix}.pub" public_key REGEX "^RW[A-Za-z0-9+/]+=*$")
  list(LENGTH public_key lines)
  if(NOT lines EQUAL 1)
    message(FATAL_ERROR "${prefix}.pub holds no minisign public key line; delete it and the "
                        ".key beside it to make a new pair")
  endif()
  set(${out_var} "${public_key}" PARENT_SCOPE)
endfunction()
