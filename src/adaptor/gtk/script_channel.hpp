#pragma once

// The channel from pages to the shell on WebKitGTK: a script message handler with reply that
// exists only in the shell's own script world, where a script of the shell's runs in every
// frame and sends each call of its frame's page with the frame's own origin (see
// channel_world.js). The engine's scheme handler is not used: its body call cannot read every
// body a page can build, and it copies whole bodies into this process before anything can
// refuse them.
//
// What a call costs this process is bounded here: a call's text comes along with it only up to
// kInlineText bytes; a larger one waits for room in one budget of kTransitBudget bytes shared
// by every view and frame, and its text then arrives in pieces of kPieceText bytes, up to
// kPiecesOnTheirWay of them on their way at once, taken in order. The frame's script sends at
// most kCallsInFlight calls at once and refuses what the shell would refuse (too large, or
// short arguments of a shape no command takes) before anything leaves the web process.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "adaptor/gtk/owned.hpp"
#include "host/channel.hpp"
#include "host/channel_body.hpp"
#include "host/runtime.hpp"
#include "shell/shell.hpp"

namespace velmo::gtk {

inline constexpr std::size_t kInlineText = std::size_t{64} * 1024;
inline constexpr std::size_t kPieceText = std::size_t{256} * 1024;
// Pieces of one call on their way at once: enough for the web process to prepare the next
// while the shell takes one, few enough that another frame's call waits behind little.
inline constexpr std::size_t kPiecesOnTheirWay = 4;
inline constexpr std::size_t kTransitBudget = std::size_t{32} * 1024 * 1024;
// Text that the frame's script parses to check its shape; longer text must be one flat object.
inline constexpr std::size_t kParsedText = std::size_t{64} * 1024;
inline constexpr std::size_t kArgumentKeys = 64;
inline constexpr std::size_t kCallsInFlight = 4;  // per frame
inline constexpr std::size_t kCallsWaitingInFrame = 4096;
inline constexpr std::size_t kTextWaitingInFrame = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kCallsWaiting = 1024;  // for the budget, across all frames
// A granted call whose next piece does not come within this time is dropped.
inline constexpr unsigned kPieceTimeoutSeconds = 30;
// A frame's reservation outlives its answered call this long, as a lease for its next call
// (dropped at once when another call waits); the frame script uses it only within
// kLeaseUseMilliseconds of the answer, so that it never sends text on a lapsed lease unless
// the answer took longer than the difference to reach it. Leases are checked this often.
inline constexpr unsigned kLeaseMilliseconds = 1000;
inline constexpr unsigned kLeaseUseMilliseconds = 250;
inline constexpr unsigned kSweepMilliseconds = 500;

inline constexpr std::string_view kTooManyCalls = "too many calls in flight";
inline constexpr std::string_view kCallLost = "the call was lost on its way to the shell";

using OwnedReply =
    std::unique_ptr<WebKitScriptMessageReply, Releaser<webkit_script_message_reply_unref>>;

class ScriptChannel {
 public:
  explicit ScriptChannel(shell::Shell& shell) : shell_(shell) {}
  ~ScriptChannel();
  ScriptChannel(const ScriptChannel&) = delete;
  ScriptChannel& operator=(const ScriptChannel&) = delete;

  // Adds the frame script to `content` (every frame, at document start, in the shell's world)
  // and the handler for that world alone, answering for `view`.
  void serve(WebKitUserContentManager* content, host::ViewId view);

  // The view is gone: its waiting and granted calls are dropped.
  void forget(host::ViewId view);

  // Bytes of granted calls' text, for tests of the bound.
  std::size_t in_transit() const { return in_transit_; }

 private:
  struct Sender {
    ScriptChannel* channel;
    host::ViewId view;
  };
  // A call waiting for room in the budget, or granted and receiving its pieces.
  struct Transit {
    host::ViewId view = 0;
    host::ChannelRequest request;
    std::size_t size = 0;
    OwnedReply reply;               // while waiting: answered with the grant
    ObjectRef<JSCContext> context;  // for that answer
    // The text so far, in one buffer of the announced size: it is handed on as it is.
    std::vector<std::uint8_t> body;
    std::int64_t last_activity_us = 0;
    // Answered: the reservation is the frame's lease for its next call.
    bool idle = false;
  };

  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer sender);
  static gboolean on_sweep(gpointer self);

  void take_call(host::ViewId view, JSCValue* message, WebKitScriptMessageReply* reply);
  void take_piece(host::ViewId view, JSCValue* message, WebKitScriptMessageReply* reply);
  void take_piece_of(std::map<std::uint64_t, Transit>::iterator it, std::uint64_t at,
                     JSCValue* message, WebKitScriptMessageReply* reply);
  // A call whose first piece came with it, on a lease or on room in the budget.
  void take_first_piece(std::uint64_t ticket, Transit transit, JSCValue* message,
                        WebKitScriptMessageReply* reply);
  // The view's idle lease `ticket`, out of the granted calls (its bytes still counted).
  std::optional<Transit> take_lease(std::uint64_t ticket, host::ViewId view);
  // Drops the leases idle since `idle_since_us` or earlier; returns the bytes they held.
  std::size_t reclaim_leases(std::int64_t idle_since_us);
  // Grants waiting calls, in order, while the budget has room.
  void grant_waiting();
  void grant(Transit transit);
  void release(std::size_t size);
  void watch_pieces();

  shell::Shell& shell_;
  std::size_t in_transit_ = 0;
  std::deque<Transit> waiting_;
  std::map<std::uint64_t, Transit> granted_;  // by ticket
  std::uint64_t next_ticket_ = 1;
  guint sweep_source_ = 0;
};

// The frame script with the channel's limits and texts filled in.
std::string channel_world_script();

}  // namespace velmo::gtk
