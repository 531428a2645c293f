/*
 * Settles a channel request once its body has been read or has failed.
 */
#include "shell/channel_call.hpp"

#include <string>
#include <utility>

namespace velmo::shell {

void ChannelCall::failed(std::string_view why) {
  request_.body_failure = "cannot read the request body: " + std::string(why);
}

host::ChannelRequest ChannelCall::finish() {
  // A read failure recorded earlier keeps its message, even when the body is also over the limit.
  if (!request_.body_failure && body_.over_limit()) {
    request_.body_failure = std::string(host::kBodyTooLarge);
  }
  request_.body = body_.take();
  return std::move(request_);
}

}  // namespace velmo::shell
