#pragma once

// The redirect chains of a view's recent navigations, as an engine that tells of every hop
// reports them, for the decision on a download that a navigation turned into: the engine may
// report such a download by one address alone, without saying which of the chain's it is.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::host {

// One navigation's chain: where it was asked to go, where its last hop leads, and whether it
// was a frame's navigation rather than the main frame's.
struct NavigationChain {
  std::uint64_t id = 0;
  std::string requested;
  std::string answered;
  bool in_frame = false;
};

class NavigationChains {
 public:
  // How many of the latest navigations are kept; older ones are forgotten.
  static constexpr std::size_t kKept = 64;

  // Records a navigation's hop: a new chain, or with `redirected` the next hop of navigation
  // `id` (a hop of a navigation no longer kept, or never seen, starts a chain whose first
  // address is unknown and is taken to be the hop's).
  void started(std::uint64_t id, std::string_view address, bool redirected, bool in_frame);

  // The latest kept chain that passed through `address` (compared without its fragment), if
  // any.
  std::optional<NavigationChain> through(std::string_view address) const;

 private:
  struct Kept {
    NavigationChain chain;
    std::deque<std::string> hops;
  };
  std::deque<Kept> chains_;
};

}  // namespace velmo::host
