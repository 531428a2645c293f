#include "host/navigation_chains.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace velmo::host {
namespace {

// The most hops kept of one chain (engines stop a redirect loop at about 20).
constexpr std::size_t kMaxHops = 32;

// An address as compared here: parsed and serialized without its fragment, else as given.
std::string comparable(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) {
    return std::string(address);
  }
  parsed->fragment.reset();
  return parsed->href();
}

}  // namespace

void NavigationChains::started(std::uint64_t id, std::string_view address, bool redirected,
                               bool in_frame) {
  if (redirected) {
    auto found = std::find_if(chains_.rbegin(), chains_.rend(),
                              [id](const Kept& kept) { return kept.chain.id == id; });
    if (found != chains_.rend()) {
      found->chain.answered = std::string(address);
      found->hops.push_back(comparable(address));
      if (found->hops.size() > kMaxHops) {
        // The first hop stays: it is the address that was asked for.
        found->hops.erase(found->hops.begin() + 1);
      }
      return;
    }
  }
  Kept kept{NavigationChain{id, std::string(address), std::string(address), in_frame},
            {comparable(address)}};
  chains_.push_back(std::move(kept));
  if (chains_.size() > kKept) {
    chains_.pop_front();
  }
}

std::optional<NavigationChain> NavigationChains::through(std::string_view address) const {
  const std::string wanted = comparable(address);
  for (auto kept = chains_.rbegin(); kept != chains_.rend(); ++kept) {
    if (std::find(kept->hops.begin(), kept->hops.end(), wanted) != kept->hops.end()) {
      return kept->chain;
    }
  }
  return std::nullopt;
}

}  // namespace velmo::host
