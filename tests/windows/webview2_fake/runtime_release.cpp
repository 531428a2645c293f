#include "runtime_release.hpp"

#include <WebView2.h>

#include <array>
#include <cwchar>

namespace velmo::test_runtime {
namespace {

// The string resource version.rc gives the release's version in.
constexpr UINT kVersionString = 1;

struct Introduced {
  const IID* iid;
  std::array<unsigned, 4> version;  // the first runtime that has it
};

// ICoreWebView2_22 (AddWebResourceRequestedFilterWithRequestSourceKinds): SDK 1.0.2365.46,
// "runtime version 122.0.2365.46 or later".
constexpr Introduced kIntroduced[] = {
    {&IID_ICoreWebView2_22, {122, 0, 2365, 46}},
};

std::array<unsigned, 4> parsed(const std::wstring& text) {
  std::array<unsigned, 4> parts{};
  swscanf(text.c_str(), L"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  return parts;
}

}  // namespace

const std::wstring& runtime_version() {
  static const std::wstring version = [] {
    HMODULE self = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&runtime_has), &self);
    const wchar_t* text = nullptr;
    // With a zero length, LoadStringW gives a pointer to the resource itself.
    int length = LoadStringW(self, kVersionString, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
  }();
  return version;
}

bool runtime_has(REFIID iid) {
  const auto have = parsed(runtime_version());
  for (const Introduced& introduced : kIntroduced) {
    if (IsEqualIID(iid, *introduced.iid)) {
      return have >= introduced.version;
    }
  }
  return true;
}

}  // namespace velmo::test_runtime
