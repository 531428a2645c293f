#pragma once

// Scripts for the top-level document only. The engine runs document-created scripts in every
// frame, so such a script checks where it runs.

#include <string>
#include <string_view>

namespace velmo::webview2 {

// `source` inside `if (window === window.top) { ... }`, on lines of its own, so that a
// trailing line comment in the source cannot swallow the closing brace.
inline std::string top_level_only_script(std::string_view source) {
  std::string wrapped = "if (window === window.top) {\n";
  wrapped.append(source);
  wrapped.append("\n}\n");
  return wrapped;
}

}  // namespace velmo::webview2
