#pragma once

// A channel request whose body an adaptor is reading from the engine, piece by piece.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/channel.hpp"
#include "host/channel_body.hpp"
#include "host/runtime.hpp"

namespace velmo::shell {

class ChannelCall {
 public:
  ChannelCall(host::ChannelRequest request, host::ViewId view)
      : request_(std::move(request)), view_(view) {}

  // Room for the next read, and what was read into it: false once nothing more is wanted
  // (the body is over the limit).
  std::span<std::uint8_t> space() { return body_.space(); }
  bool commit(std::size_t count) { return body_.commit(count); }

  // The engine could not give the body; `why` is its message.
  void failed(std::string_view why);

  // The request with its body, or with the reason it has none, for Shell::answer.
  host::ChannelRequest finish();
  host::ViewId view() const { return view_; }

 private:
  host::ChannelRequest request_;
  host::ViewId view_;
  host::BodyCollector body_;
};

}  // namespace velmo::shell
