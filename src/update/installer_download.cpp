#include "update/installer_download.hpp"

#include <exception>
#include <stdexcept>

namespace velmo::update {

InstallerDownload::Access::~Access() {
  // Runs before lock_ is released, so no other holder sees the record without the mark.
  if (std::uncaught_exceptions() > exceptions_at_entry_) {
    state_.poisoned_ = true;
  }
}

void poison_for_testing(InstallerDownload& state) {
  try {
    InstallerDownload::Access access(state);
    throw std::runtime_error("operation failed while holding the download lock");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace velmo::update
