#pragma once

// Which runtime release this build of the test runtime stands for: its version (from its own
// resources, the same number the version resource gives the loader) and the interfaces that
// release has.

#include <windows.h>

#include <string>

namespace velmo::test_runtime {

// "140.0.3719.77", or the older release a test build was made as.
const std::wstring& runtime_version();

// Whether the runtime release has `iid`. Interfaces came with SDK releases, each of which names
// the first runtime that implements it (the SDK release notes,
// https://learn.microsoft.com/microsoft-edge/webview2/release-notes/); an older runtime answers
// QueryInterface for them with E_NOINTERFACE, as COM requires for an interface an object lacks.
// Only the interfaces whose absence the program must survive are listed.
bool runtime_has(REFIID iid);

}  // namespace velmo::test_runtime
