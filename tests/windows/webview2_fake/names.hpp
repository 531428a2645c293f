#pragma once

// The names the control protocol gives the engine's enumerations.

#include <WebView2.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmo::test_runtime {

std::string context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
bool known_context(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(std::string_view name);
// ["document", "shared_worker", ...] of a set of source kinds.
nlohmann::json kinds_names(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds);
std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kind_named(std::string_view name);
std::optional<COREWEBVIEW2_PROCESS_FAILED_KIND> process_failed_kind_named(std::string_view name);

}  // namespace velmo::test_runtime
