#include "host/download_notice_text.hpp"

namespace velmo::host {

DownloadNoticeText download_notice_text(PromptLanguage language, std::string_view name,
                                        std::string_view folder) {
  if (language == PromptLanguage::kPersian) {
    // A right-to-left mark first, and the name and the folder kept whole as left-to-right
    // runs (first strong isolate ... pop directional isolate).
    return DownloadNoticeText{
        .message = "\u200f\u2068" + std::string(name) + "\u2069 در \u2068" + std::string(folder) +
                   "\u2069 ذخیره شد.",
        .right_to_left = true,
        .open = "باز کردن",
        .show_folder = "نمایش در پوشه",
    };
  }
  return DownloadNoticeText{
      .message = std::string(name) + " was saved in " + std::string(folder) + ".",
      .right_to_left = false,
      .open = "_Open",
      .show_folder = "Show in _Folder",
  };
}

}  // namespace velmo::host
