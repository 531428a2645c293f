#pragma once

// Compiles the channel's content rules into a WebKit content filter.

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "core/result.hpp"

namespace velmo::gtk {

// Owns one compiled filter.
struct FilterDeleter {
  void operator()(WebKitUserContentFilter* filter) const {
    webkit_user_content_filter_unref(filter);
  }
};
using UniqueFilter = std::unique_ptr<WebKitUserContentFilter, FilterDeleter>;

// Compiles `rules` (content rule list JSON) and waits for the engine's answer, so that the
// filter is in place before any page loads. The engine compiles only into a store on disk: a
// private folder in the temporary directory holds it for the compilation and is removed
// before this returns (the engine keeps the compiled rules mapped).
Result<UniqueFilter> compile_channel_filter(const std::string& rules);

}  // namespace velmo::gtk
