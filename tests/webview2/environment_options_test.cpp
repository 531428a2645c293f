/*
 * Checks the options object that the shell gives to WebView2 by asking it through COM, as the
 * engine would, rather than looking into its class. One helper copies the registered custom
 * schemes into plain structs and gives back the memory and references it received. The tests then
 * compare those copies, the object's identity across its interfaces, and its property getters and
 * setters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/engine_environment.hpp"
#include "adaptor/webview2/environment_options.hpp"
#include "config/permissions.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {
namespace {

// A copy of one scheme registration that no longer depends on COM memory, so the tests can compare
// it after everything has been released.
struct ReadBack {
  std::string name;
  bool secure = false;
  bool authority = false;
  std::vector<std::string> allowed_origins;
};

// What the engine sees: the registrations read back through the options' own interface.
std::vector<ReadBack> read_back(const ComPtr<ICoreWebView2EnvironmentOptions>& options) {
  auto options4 =
      options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  EXPECT_TRUE(options4);
  // The expectation above records a failure but does not stop the function, and a fatal assertion
  // cannot be used in one that returns a value. This return keeps the null pointer from being
  // used.
  if (!options4) {
    return {};
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  EXPECT_EQ(options4->GetCustomSchemeRegistrations(&count, &registrations), S_OK);
  std::vector<ReadBack> schemes;
  for (UINT32 i = 0; i < count; ++i) {
    // The getter hands over a reference with each array element. Adopting it takes that reference
    // over without adding another, so it is released at the end of each pass.
    auto registration = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[i]);
    ReadBack scheme;
    CoTaskString name;
    EXPECT_EQ(registration->get_SchemeName(name.put()), S_OK);
    scheme.name = os::to_utf8(name.view());
    BOOL flag = FALSE;
    EXPECT_EQ(registration->get_TreatAsSecure(&flag), S_OK);
    scheme.secure = flag;
    EXPECT_EQ(registration->get_HasAuthorityComponent(&flag), S_OK);
    scheme.authority = flag;
    UINT32 origin_count = 0;
    LPWSTR* origins = nullptr;
    EXPECT_EQ(registration->GetAllowedOrigins(&origin_count, &origins), S_OK);
    for (UINT32 j = 0; j < origin_count; ++j) {
      // The text is converted into a string of its own before the engine-style buffer is freed on
      // the next line.
      scheme.allowed_origins.push_back(os::to_utf8(origins[j]));
      CoTaskMemFree(origins[j]);
    }
    // The array is freed after the strings it points to. With no origins it may still be null,
    // which CoTaskMemFree accepts.
    CoTaskMemFree(origins);
    schemes.push_back(scheme);
  }
  CoTaskMemFree(registrations);
  return schemes;
}

// Runs with granted permissions and with default ones and expects the same single registration
// from both.
TEST(EnvironmentOptions, CarryTheLocalOriginsSchemeAndNoSchemeForTheChannel) {
  // The channel is the engine's web messages, whatever the capabilities grant.
  for (const config::PermissionData& permissions :
       {config::make_permission_data("velmo.test"), config::PermissionData{}}) {
    std::vector<ReadBack> schemes = read_back(make_environment_options(shell_schemes(permissions)));
    // Fatal, because the lines below index the first element.
    ASSERT_EQ(schemes.size(), 1u);
    EXPECT_EQ(schemes[0].name, "velmo");
    EXPECT_TRUE(schemes[0].secure);
    EXPECT_TRUE(schemes[0].authority);
    // No other origin may send the local origin requests with an Origin header.
    EXPECT_TRUE(schemes[0].allowed_origins.empty());
  }
}

// COM identity: whichever interface is asked, a query for IUnknown must lead to the same pointer.
TEST(EnvironmentOptions, AnswerForEveryOptionsInterfaceAsOneObject) {
  auto options = make_environment_options({});
  auto identity = options.query<IUnknown>(IID_IUnknown);
  for (REFIID iid : {IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions2,
                     IID_ICoreWebView2EnvironmentOptions3, IID_ICoreWebView2EnvironmentOptions4}) {
    // The interfaces all derive from IUnknown, so one pointer type can hold each of them. Their
    // own pointers may differ within one object, which is why the comparison below queries for
    // IUnknown again.
    auto other = options.query<IUnknown>(iid);
    ASSERT_TRUE(other);
    EXPECT_EQ(other.query<IUnknown>(IID_IUnknown).get(), identity.get());
  }
  // An interface of another kind of object must be refused, or the checks above would also pass
  // for a query that accepts any identifier.
  EXPECT_FALSE(options.query<IUnknown>(IID_ICoreWebView2Environment));
  CoTaskString version;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(version.put()), S_OK);
  // The SDK's own runtime version, "<major>.0.<build>.<patch>".
  EXPECT_EQ(std::count(version.view().begin(), version.view().end(), L'.'), 3);
  EXPECT_EQ(options->put_AdditionalBrowserArguments(L"--x"), S_OK);
  CoTaskString arguments;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(arguments.put()), S_OK);
  EXPECT_EQ(arguments.view(), L"--x");
}

}  // namespace
}  // namespace velmo::webview2
