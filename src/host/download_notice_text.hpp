#pragma once

// The words of the notice the shell shows for a saved download, in the desktop's language
// (host/permission_requests.hpp decides it).

#include <string>
#include <string_view>

#include "host/permission_requests.hpp"

namespace velmo::host {

struct DownloadNoticeText {
  std::string message;  // the file's name and the folder it went to
  bool right_to_left = false;
  std::string open;         // "_" before a mnemonic letter
  std::string show_folder;  // likewise
};

DownloadNoticeText download_notice_text(PromptLanguage language, std::string_view name,
                                        std::string_view folder);

}  // namespace velmo::host
