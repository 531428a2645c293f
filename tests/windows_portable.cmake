# The test groups of the Windows build: the portable core's unit tests, built for Windows and
# run under Wine, beside the Windows services' own tests (the windows/ folders of os, update
# and windows) and the WebView2 adaptor's (webview2). The groups left out are Linux's: the icon
# tool and its PNG checks (assets), the bridge script, the package, the demo and the real
# engine.
set(VELMO_WINDOWS_TEST_GROUPS text url config host commands os speech update shell windows
    fuzz_regressions webview2)

# Test files that check POSIX behaviour, left out of the Windows build of their group (the
# Windows services have tests of their own), each with the reason:
set(VELMO_POSIX_ONLY_TESTS
  # Reserves download files through a folder descriptor (openat, O_NOFOLLOW) and POSIX links;
  # the Windows reservation has its own test (host/windows).
  host/download_file_test.cpp
  # Starts installers with posix_spawn, the stand-ins being shell scripts, and looks for
  # zombies in /proc.
  update/install_test.cpp
  # The update folder's POSIX rules: its mode, its owner and symbolic links in its place.
  update/update_folder_test.cpp
  # Lowers RLIMIT_FSIZE and ignores SIGXFSZ to make writes fail, and replaces the folder by a
  # symbolic link.
  update/download_commands_test.cpp
  # The POSIX hand-off's choice of program and arguments (the Windows one has its own test).
  update/launch_for_test.cpp
  # Counts the test's zombie children in /proc.
  update/zombie_children.cpp
  # Real processes: stand-in programs that are shell scripts, reaped with waitpid.
  speech/speech_process_test.cpp
  # Debian's own spd-say, parsed for real.
  speech/real_spd_say_test.cpp)

# Drops the files above from the test executables of the groups built.
function(velmo_leave_out_posix_only_tests)
  list(TRANSFORM VELMO_POSIX_ONLY_TESTS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/"
       OUTPUT_VARIABLE posix_only)
  foreach(group ${VELMO_WINDOWS_TEST_GROUPS})
    set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${group}")
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(sources ${target} SOURCES)
      set(kept "")
      foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" NORMALIZE
                   OUTPUT_VARIABLE path)
        if(NOT path IN_LIST posix_only)
          list(APPEND kept "${source}")
        endif()
      endforeach()
      set_property(TARGET ${target} PROPERTY SOURCES "${kept}")
    endforeach()
  endforeach()
endfunction()
