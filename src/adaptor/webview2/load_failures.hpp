#pragma once

// What a failed load of the top document was, from the engine's error status, for the shell's
// failure page (shell/failure_page.hpp).

#include <windows.h>

#include <WebView2.h>

#include <optional>

#include "shell/failure_page.hpp"

namespace velmo::webview2 {

// nullopt for what is no failure of the connection: a load the program or a newer one
// cancelled, a server that answered (its error pages are shown as they are), a request for
// credentials, an error the engine does not name.
std::optional<shell::LoadFailure> load_failure_of(BOOL success,
                                                  COREWEBVIEW2_WEB_ERROR_STATUS status,
                                                  int http_status);

}  // namespace velmo::webview2
