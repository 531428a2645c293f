#include "adaptor/webview2/frame_channel.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::host {
extern const std::span<const std::uint8_t> kPageApiWebMessageScript;
}

namespace velmo::webview2 {
extern const std::span<const std::uint8_t> kFrameChannelScript;

std::string frame_channel_script() {
  auto text = [](std::span<const std::uint8_t> script) {
    return std::string_view(reinterpret_cast<const char*>(script.data()), script.size());
  };
  // The frame script is a function of the transport's send(), as the page API is.
  std::string script(text(kFrameChannelScript));
  script.append("\n").append(text(host::kPageApiWebMessageScript)).append("\n);\n");
  return script;
}

}  // namespace velmo::webview2
