#include "host/navigation_chains.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/permissions.hpp"
#include "host/download_policy.hpp"

namespace velmo::host {
namespace {

constexpr std::string_view kPanel = "https://app.velmo.test/app/wallet?standalone=1";
constexpr std::string_view kFile = "https://app.velmo.test/dl/statement.pdf";
constexpr std::string_view kMirror = "https://cdn.velmo.test/dl/statement.pdf";
constexpr std::string_view kForeign = "https://other.example.test/statement.pdf";

TEST(NavigationChains, FollowsEachNavigationsRedirectsByItsId) {
  NavigationChains chains;
  chains.started(1, kFile, false, false);
  chains.started(2, "https://app.velmo.test/other", false, true);
  chains.started(1, kMirror, true, false);
  chains.started(1, kForeign, true, false);

  for (std::string_view hop : {kFile, kMirror, kForeign}) {
    auto chain = chains.through(hop);
    ASSERT_TRUE(chain) << hop;
    EXPECT_EQ(chain->id, 1u) << hop;
    EXPECT_EQ(chain->requested, kFile) << hop;
    EXPECT_EQ(chain->answered, kForeign) << hop;
    EXPECT_FALSE(chain->in_frame) << hop;
  }
  auto frame = chains.through("https://app.velmo.test/other#part");
  ASSERT_TRUE(frame) << "a fragment is no other address";
  EXPECT_TRUE(frame->in_frame);
  EXPECT_FALSE(chains.through("https://app.velmo.test/dl/other.pdf"));
}

TEST(NavigationChains, ARedirectOfAnUnknownNavigationStartsAChainAtItsHop) {
  NavigationChains chains;
  chains.started(7, kForeign, true, true);
  auto chain = chains.through(kForeign);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->requested, kForeign);
  EXPECT_TRUE(chain->in_frame);
}

TEST(NavigationChains, TheLatestChainThroughAnAddressWinsAndOldOnesAreForgotten) {
  NavigationChains chains;
  chains.started(1, kFile, false, true);
  chains.started(2, kFile, false, false);
  EXPECT_FALSE(chains.through(kFile)->in_frame);
  for (std::uint64_t id = 3; id < 3 + NavigationChains::kKept; ++id) {
    chains.started(id, "https://app.velmo.test/page/" + std::to_string(id), false, false);
  }
  EXPECT_FALSE(chains.through(kFile)) << "kept beyond the bound";
  // A long redirect loop keeps its first address and its latest hops.
  chains.started(100, kFile, false, false);
  for (int hop = 0; hop < 100; ++hop) {
    chains.started(100, "https://app.velmo.test/loop/" + std::to_string(hop), true, false);
  }
  chains.started(100, kForeign, true, false);
  ASSERT_TRUE(chains.through(kFile));
  EXPECT_EQ(chains.through(kFile)->answered, kForeign);
  EXPECT_FALSE(chains.through("https://app.velmo.test/loop/0"));
  EXPECT_TRUE(chains.through("https://app.velmo.test/loop/99"));
}

// A download reported by one address, which may be the one asked for or the one that
// answered, with the navigation chain that passed through it, if any.
TEST(ReportedDownload, EveryAddressOfItsChainIsTheServicesAndNoFrameStartedIt) {
  const config::PermissionData data = config::make_permission_data("velmo.test");
  auto chain = [](std::string_view requested, std::string_view answered, bool in_frame) {
    return std::optional<NavigationChain>(
        NavigationChain{1, std::string(requested), std::string(answered), in_frame});
  };
  struct Case {
    const char* what;
    std::string_view address;
    std::optional<NavigationChain> chain;
    std::string_view top;
    bool saved;
  } cases[] = {
      {"a service file with no navigation (a download link, a blob)", kFile, std::nullopt, kPanel,
       true},
      {"a service page's navigation to a service file", kFile, chain(kFile, kFile, false), kPanel,
       true},
      {"a redirect within the service", kFile, chain(kFile, kMirror, false), kPanel, true},
      {"reported by the final address", kMirror, chain(kFile, kMirror, false), kPanel, true},
      {"a service file that redirects elsewhere, reported by the address asked for", kFile,
       chain(kFile, kForeign, false), kPanel, false},
      {"the same, reported by the address that answered", kForeign, chain(kFile, kForeign, false),
       kPanel, false},
      {"a foreign address that redirects to the service", kFile, chain(kForeign, kFile, false),
       kPanel, false},
      {"a frame's navigation to a service file", kFile, chain(kFile, kFile, true), kPanel, false},
      {"a foreign address, no navigation", kForeign, std::nullopt, kPanel, false},
      {"a service file on a foreign page", kFile, chain(kFile, kFile, false),
       "https://other.example.test/", false},
      {"a service file before any page", kFile, std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_save_reported_download(data, c.address, c.chain, c.top), c.saved) << c.what;
  }
}

}  // namespace
}  // namespace velmo::host
