# Script mode: configures the resource script with -DVERSION=... into -DOUT_DIR=...
include("${RESOURCES}")
velmo_configure_windows_resources("${OUT_DIR}" VERSION "${VERSION}" PUBLISHER "p" COPYRIGHT "c")
message(STATUS "configured ${VELMO_WINDOWS_RC}")
