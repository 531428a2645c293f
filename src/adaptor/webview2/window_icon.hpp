#pragma once

// The window's icon: the configuration's RGBA image, else the program's own icon group.

#include <windows.h>

#include <memory>

#include "config/shell_config.hpp"

namespace velmo::webview2 {

// The icon group the program's resources carry (the one Explorer shows).
inline constexpr WORD kProgramIconId = 32512;

struct DestroyIcon {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIcon>;

// An icon of the image's own size from 8-bit RGBA pixels (alpha not premultiplied); empty when
// the image is empty, its pixels do not match its size, or the system refuses it.
OwnedIcon icon_from_rgba(const config::WindowIcon& image);

// The program's icon group at the system's size for `metric_x` × `metric_y`
// (SM_CXICON/SM_CYICON or SM_CXSMICON/SM_CYSMICON); empty when the program has none.
OwnedIcon program_icon(int metric_x, int metric_y);

}  // namespace velmo::webview2
