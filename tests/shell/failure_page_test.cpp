/*
 * Checks the round trip of an address that failed to load: it is packed into the query of a local
 * page together with a reason, and read back from there for another try. The reading side matters
 * most, because it decides which addresses may be opened again. The page itself is served from the
 * embedded pages.
 */
#include "shell/failure_page.hpp"

#include <gtest/gtest.h>

#include "config/shell_config.hpp"
#include "shell/local_pages.hpp"

namespace velmo::shell {
namespace {

TEST(FailurePage, IsALocalPageThatCarriesTheFailedAddressBack) {
  // The address already holds an escape, %20, whose percent sign is escaped again to %2520.
  // Decoding once therefore gives back %20 and not a space.
  const std::string failed = "https://app.velmo.test/app/wallet?standalone=1&x=%20y#part";
  const std::string page = failure_page_address(failed, LoadFailure::kNameNotFound);
  EXPECT_EQ(page,
            "velmo://localhost/load-failed.html?reason=name-not-found&address="
            "https%3A%2F%2Fapp.velmo.test%2Fapp%2Fwallet%3Fstandalone%3D1%26x%3D%2520y%23part");
  EXPECT_EQ(failed_address(page), failed);

  auto config = config::build_shell_config(config::build_settings()).value();
  auto served = local_page(config, page);
  ASSERT_TRUE(served) << served.error();
  auto embedded = config::find_embedded_page(config, kFailurePagePath);
  ASSERT_TRUE(embedded);
  // Equal pointers show that the served page is a view of the embedded bytes and not a copy.
  EXPECT_EQ(served->bytes.data(), embedded->data());
  // Rules out that the start page was served in place of the failure page.
  EXPECT_NE(embedded->data(), config::find_embedded_page(config, "/index.html")->data());
}

TEST(FailurePage, NamesEachReason) {
  EXPECT_NE(failure_page_address("https://a.example/", LoadFailure::kNoConnection)
                .find("reason=no-connection&"),
            std::string::npos);
  EXPECT_NE(failure_page_address("https://a.example/", LoadFailure::kSecureConnectionFailed)
                .find("reason=secure-connection-failed&"),
            std::string::npos);
  EXPECT_NE(
      failure_page_address("https://a.example/", LoadFailure::kNoAnswer).find("reason=no-answer&"),
      std::string::npos);
}

// The first three addresses differ from the failure page in scheme and host, in path, and in a
// host that merely begins with localhost, so comparing prefixes would not be enough.
TEST(FailurePage, TriesAgainOnlyWebAddressesOfItsOwnPage) {
  // Only the shell's failure page carries an address to try again, and only a web address.
  for (const char* address :
       {"https://app.velmo.test/load-failed.html?address=https%3A%2F%2Fevil.example%2F",
        "velmo://localhost/index.html?address=https%3A%2F%2Fevil.example%2F",
        "velmo://localhost.evil/load-failed.html?address=https%3A%2F%2Fevil.example%2F",
        "velmo://localhost/load-failed.html",
        "velmo://localhost/load-failed.html?reason=no-connection",
        "velmo://localhost/load-failed.html?address=javascript%3Aalert(1)",
        "velmo://localhost/load-failed.html?address=velmo%3A%2F%2Flocalhost%2F",
        "velmo://localhost/load-failed.html?address=file%3A%2F%2F%2Fetc%2Fpasswd", "", "x"}) {
    EXPECT_EQ(failed_address(address), std::nullopt) << address;
  }
  // The address comes back in parsed form: scheme and host in lower case, with the root path
  // added.
  EXPECT_EQ(failed_address("velmo://localhost/load-failed.html?reason=no-answer&address="
                           "HTTPS%3A%2F%2FApp.velmo.test"),
            "https://app.velmo.test/");
}

}  // namespace
}  // namespace velmo::shell
