#pragma once

// Which pages may open the shell's local origin. Its pages get the page API and every command,
// so only the shell itself (its own first load) and pages already on the local origin may
// navigate a window or a frame there.

#include <string_view>

namespace velmo::host {

// Whether a navigation from the document at `current` (empty before the window's first page)
// to `target` may go ahead. `shell_load` is true for the load the shell itself started.
// A target that does not parse is refused when it is written with the local scheme ("velmo:",
// in any case, with the C0 controls and spaces around it and the tabs and line breaks in it
// that the URL parser drops), and left to the engine otherwise.
bool may_navigate(std::string_view current, std::string_view target, bool shell_load);

}  // namespace velmo::host
