/*
 * Copies a request stream into a channel call in rounds: the call offers room, the stream fills it
 * directly, and the call commits what was read and decides whether more is wanted.
 */
#include "adaptor/webview2/request_body.hpp"

#include <algorithm>
#include <climits>

#include "adaptor/webview2/com.hpp"

namespace velmo::webview2 {

void read_request_body(IStream* stream, shell::ChannelCall& call) {
  for (;;) {
    std::span<std::uint8_t> room = call.space();
    // Read counts in ULONG, so larger room is filled over several rounds.
    const auto wanted = static_cast<ULONG>(std::min<std::size_t>(room.size(), ULONG_MAX));
    ULONG read = 0;
    HRESULT result = stream->Read(room.data(), wanted, &read);
    if (FAILED(result)) {
      call.failed(hresult_text(result));
      return;
    }
    // S_FALSE: fewer bytes than asked for, the stream's end.
    read = std::min(read, wanted);
    if (read == 0 || !call.commit(read) || result == S_FALSE) {
      return;
    }
  }
}

}  // namespace velmo::webview2
