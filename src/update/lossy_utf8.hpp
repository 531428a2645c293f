#pragma once

#include <string>
#include <string_view>

namespace velmo::update {

// `bytes` as UTF-8 text: every maximal ill-formed subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace velmo::update
