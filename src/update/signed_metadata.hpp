#pragma once

#include <string_view>

#include "config/semantic_version.hpp"
#include "core/result.hpp"

namespace velmo::update {

// What a release signs about an installer, in the signature's trusted comment: fields separated
// by spaces, among them exactly one "file:<Installer file name>" and one "version:<semantic
// version>"; other fields are ignored. For example
// "file:velmo-wallet_1.2.0_amd64.deb version:1.2.0 channel:stable".
struct SignedMetadata {
  std::string_view file;
  std::string_view version;
};

// Reads the two fields. Fails with a reason ("signed metadata has no file name", ...).
Result<SignedMetadata> parse_signed_metadata(std::string_view trusted_comment);

// Checks that the comment was signed for this Installer file name, compared exactly, and for a
// version above `shell_version` by semantic-version precedence. Every failure gives a text that
// begins "installer failed verification: ".
Status check_signed_metadata(std::string_view trusted_comment, std::string_view file_name,
                             const config::SemanticVersion& shell_version);

}  // namespace velmo::update
