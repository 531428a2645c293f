# velmo_debian_source(<package> <binary package> <out_var>)
#
# Unpacks Debian's source package <package> (apt-get source), at the version of the installed
# <binary package>, into the build tree's _deps/debian folder, and sets <out_var> to the
# unpacked folder. The sources are fetched once per build tree: a stamp file beside them records
# the folder, and later configures reuse it. apt-get source needs a deb-src entry for the archive
# the machine installs from; scripts/install-deps.sh adds it.
function(velmo_debian_source package binary_package out_var)
  set(root "${CMAKE_BINARY_DIR}/_deps/debian")
  set(stamp "${root}/${package}.unpacked")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" folder)
    if(IS_DIRECTORY "${folder}")
      set(${out_var} "${folder}" PARENT_SCOPE)
      return()
    endif()
  endif()

  execute_process(COMMAND dpkg-query -W "-f=\${source:Version}" "${binary_package}"
                  OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR version STREQUAL "")
    message(FATAL_ERROR "${package}: ${binary_package} is not installed (scripts/install-deps.sh)")
  endif()
  # 1:2.3-4+deb12u1 -> 2.3: the epoch and the Debian revision are not in the folder's name.
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")

  set(work "${root}/${package}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  message(STATUS "Fetching Debian's source package ${package} ${version}")
  execute_process(COMMAND apt-get source -qq --only-source "${package}=${version}"
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(folder "${work}/${package}-${upstream}")
  if(NOT status EQUAL 0 OR NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "apt-get source ${package}=${version} failed (a deb-src entry for the "
                        "archive is needed: scripts/install-deps.sh adds it):\n${output}")
  endif()
  # The archives are unpacked; only the folder is kept.
  file(GLOB archives "${work}/*.tar.*" "${work}/*.dsc" "${work}/*.asc")
  file(REMOVE ${archives})
  file(WRITE "${stamp}" "${folder}")
  set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()
