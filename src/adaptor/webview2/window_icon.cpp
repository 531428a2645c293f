#include "adaptor/webview2/window_icon.hpp"

#include <cstdint>
#include <vector>

namespace velmo::webview2 {
namespace {

struct DeleteObject {
  void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, DeleteObject>;

}  // namespace

OwnedIcon icon_from_rgba(const config::WindowIcon& image) {
  const std::size_t pixels = std::size_t{image.width} * image.height;
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
      image.rgba.size() != pixels * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // rows from the top, as the image's
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  OwnedBitmap color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!color || !bits) {
    return nullptr;
  }
  auto* out = static_cast<std::uint32_t*>(bits);
  const std::uint8_t* in = image.rgba.data();
  for (std::size_t i = 0; i < pixels; ++i, in += 4) {
    out[i] = (std::uint32_t{in[3]} << 24) | (std::uint32_t{in[0]} << 16) |
             (std::uint32_t{in[1]} << 8) | std::uint32_t{in[2]};
  }
  // The alpha channel decides; the mask only has to be there, all clear (rows of whole words).
  std::vector<std::uint8_t> clear(((image.width + 15) / 16) * 2 * std::size_t{image.height}, 0);
  OwnedBitmap mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1,
                                clear.data()));
  if (!mask) {
    return nullptr;
  }
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  // The icon has copies of both bitmaps.
  return OwnedIcon(CreateIconIndirect(&info));
}

OwnedIcon program_icon(int metric_x, int metric_y) {
  return OwnedIcon(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                 GetSystemMetrics(metric_x), GetSystemMetrics(metric_y), LR_DEFAULTCOLOR)));
}

}  // namespace velmo::webview2
