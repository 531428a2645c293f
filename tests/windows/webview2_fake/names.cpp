/*
 * Translates between WebView2 enumeration values and the text names that JSON requests and replies
 * use. Contexts and process failures are found by position, so a name's index in its array is the
 * enumeration value; source kinds are bit flags and carry their value beside the name. Lookups by
 * name compare exactly, case included, and give nullopt for an unknown name, which leaves the
 * error message to the caller.
 */
#include "names.hpp"

#include <array>
#include <utility>

namespace velmo::test_runtime {
namespace {

// The order is the mapping: "all" is 0, "document" is 1 and "fetch" is 8. A name inserted in the
// middle would shift those after it, in both directions of the lookup.
constexpr std::array<const char*, 17> kContexts = {"all",          "document",
                                                   "stylesheet",   "image",
                                                   "media",        "font",
                                                   "script",       "xml_http_request",
                                                   "fetch",        "text_track",
                                                   "event_source", "websocket",
                                                   "manifest",     "signed_exchange",
                                                   "ping",         "csp_violation_report",
                                                   "other"};

constexpr std::array<std::pair<const char*, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>, 3>
    kKinds = {{{"document", COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT},
               {"shared_worker", COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER},
               {"service_worker", COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER}}};

// Indexed by enumeration value as well, from "browser_process_exited" at 0 to
// "unknown_process_exited" at 9.
constexpr std::array<const char*, 10> kFailures = {
    "browser_process_exited",      "render_process_exited",       "render_process_unresponsive",
    "frame_render_process_exited", "utility_process_exited",      "sandbox_helper_process_exited",
    "gpu_process_exited",          "ppapi_plugin_process_exited", "ppapi_broker_process_exited",
    "unknown_process_exited"};

}  // namespace

bool known_context(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  return context >= 0 && static_cast<std::size_t>(context) < kContexts.size();
}

std::string context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  // The range check guards the array access; a value past the table keeps its number, so 17 gives
  // "unknown(17)".
  return known_context(context) ? kContexts[context] : "unknown(" + std::to_string(context) + ")";
}

std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(std::string_view name) {
  for (std::size_t i = 0; i < kContexts.size(); ++i) {
    if (name == kContexts[i]) {
      return static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(i);
    }
  }
  return std::nullopt;
}

nlohmann::json kinds_names(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  // Starts as an array, so that a set with none of the known bits gives [] and not null.
  nlohmann::json names = nlohmann::json::array();
  for (const auto& [name, kind] : kKinds) {
    // Each flag is tested on its own: 5, which is document (1) with service worker (4), gives both
    // names in table order.
    if ((kinds & kind) != 0) {
      names.push_back(name);
    }
  }
  return names;
}

std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kind_named(std::string_view name) {
  for (const auto& [known, kind] : kKinds) {
    if (name == known) {
      return kind;
    }
  }
  return std::nullopt;
}

std::optional<COREWEBVIEW2_PROCESS_FAILED_KIND> process_failed_kind_named(std::string_view name) {
  for (std::size_t i = 0; i < kFailures.size(); ++i) {
    if (name == kFailures[i]) {
      return static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(i);
    }
  }
  return std::nullopt;
}

}  // namespace velmo::test_runtime
