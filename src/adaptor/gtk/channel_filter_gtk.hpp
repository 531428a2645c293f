#pragma once

// Compiles the channel's content rules into a WebKit content filter.

#include <string>

#include <webkit2/webkit2.h>

#include "adaptor/gtk/owned.hpp"
#include "core/result.hpp"

namespace velmo::gtk {

// Compiles `rules` (content rule list JSON) and waits for the engine's answer, so that the
// filter is in place before any page loads. The engine compiles only into a store on disk: a
// private folder in the temporary directory holds it for the compilation and is removed
// before this returns (the engine keeps the compiled rules mapped).
Result<OwnedFilter> compile_channel_filter(const std::string& rules);

}  // namespace velmo::gtk
