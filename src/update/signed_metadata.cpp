/*
 * Ties a trusted comment to the installer's file name and to a version above the running one.
 * parse_signed_metadata() picks the two fields out of the comment, and check_signed_metadata()
 * compares them. Nothing here looks at a signature, so the comment must have passed
 * verify_installer() first. The parsed values are views into the comment's text, which must
 * outlive them.
 */
#include "update/signed_metadata.hpp"

#include <optional>
#include <string>

namespace velmo::update {
namespace {

constexpr std::string_view kFileField = "file:";
constexpr std::string_view kVersionField = "version:";

std::unexpected<std::string> refuse(std::string_view reason) {
  return fail("installer failed verification: " + std::string(reason));
}

// Takes the value of a field that may be given once.
bool take_once(std::optional<std::string_view>& slot, std::string_view value) {
  // An empty value fills the slot as well, so "file: file:a.deb" counts as two file names.
  if (slot)
    return false;
  slot = value;
  return true;
}

}  // namespace

Result<SignedMetadata> parse_signed_metadata(std::string_view trusted_comment) {
  std::optional<std::string_view> file;
  std::optional<std::string_view> version;
  std::string_view rest = trusted_comment;
  // Two spaces in a row give an empty field, which matches neither prefix and is passed over.
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    std::string_view field = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    if (field.starts_with(kFileField)) {
      if (!take_once(file, field.substr(kFileField.size())))
        return fail("signed metadata names more than one file");
    } else if (field.starts_with(kVersionField)) {
      if (!take_once(version, field.substr(kVersionField.size())))
        return fail("signed metadata names more than one version");
    }
  }
  if (!file)
    return fail("signed metadata has no file name");
  if (!version)
    return fail("signed metadata has no version");
  return SignedMetadata{.file = *file, .version = *version};
}

Status check_signed_metadata(std::string_view trusted_comment, std::string_view file_name,
                             const config::SemanticVersion& shell_version) {
  auto metadata = parse_signed_metadata(trusted_comment);
  if (!metadata)
    return refuse(metadata.error());
  if (metadata->file != file_name)
    return refuse("signed for another file");
  auto version = config::parse_semantic_version(metadata->version);
  if (!version)
    return refuse("signed version is not a semantic version");
  // Equal precedence is refused too: on a 1.2.0 shell both 1.2.0 and the lower 1.2.0-rc.1 fail,
  // while 1.2.1 passes.
  if (config::compare_precedence(*version, shell_version) <= 0)
    return refuse("signed version is not newer than this shell");
  return {};
}

}  // namespace velmo::update
