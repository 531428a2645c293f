#pragma once

// The Windows shell's file opener.

#include <string_view>

#include "core/result.hpp"

namespace velmo::os {

// Opens the file at the full path `path` with the program Windows has registered for its type
// (ShellExecuteExW with the type's default verb): Windows Installer for an ".msi", for
// instance. The program is not waited for and no handle to it is kept. Fails with
// os_error_text() of the system's error when nothing could be started.
Status open_document(std::string_view path);

}  // namespace velmo::os
