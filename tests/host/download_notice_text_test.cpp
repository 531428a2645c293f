/*
 * Pins the notice shown for a saved download in English and Persian, including its writing
 * direction.
 */
#include "host/download_notice_text.hpp"

#include <gtest/gtest.h>

namespace velmo::host {
namespace {

TEST(DownloadNoticeText, NamesTheFileAndItsFolderInTheDesktopsLanguage) {
  DownloadNoticeText english =
      download_notice_text(PromptLanguage::kEnglish, "receipt (1).pdf", "/home/u/Downloads");
  EXPECT_EQ(english.message, "receipt (1).pdf was saved in /home/u/Downloads.");
  EXPECT_FALSE(english.right_to_left);
  EXPECT_EQ(english.open, "_Open");
  EXPECT_EQ(english.show_folder, "Show in _Folder");

  DownloadNoticeText persian =
      download_notice_text(PromptLanguage::kPersian, "رسید.pdf", "/home/u/دانلودها");
  // U+200F sets the line right to left; each U+2068 and U+2069 pair isolates an inserted name, so
  // its Latin letters and slashes can't reorder the Persian.
  EXPECT_EQ(persian.message,
            "\u200f\u2068رسید.pdf\u2069 در \u2068/home/u/دانلودها\u2069 ذخیره شد.");
  EXPECT_TRUE(persian.right_to_left);
}

}  // namespace
}  // namespace velmo::host
