#include "adaptor/webview2/window_keys.hpp"

namespace velmo::webview2 {
namespace {

bool held(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

char32_t latin_character(UINT key) {
  if (key >= 'A' && key <= 'Z') {
    return static_cast<char32_t>(key - 'A' + 'a');
  }
  if (key >= '0' && key <= '9') {
    return static_cast<char32_t>(key);
  }
  switch (key) {
    case VK_OEM_PLUS:  // "=" and "+" on a US layout
      return U'=';
    case VK_ADD:
      return U'+';
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      return U'-';
    case VK_NUMPAD0:
      return U'0';
    default:
      return 0;
  }
}

}  // namespace

shell::KeyPress key_press_of(UINT virtual_key) {
  shell::KeyPress key;
  key.f5 = virtual_key == VK_F5;
  // The engine's AcceleratorKeyPressed carries the key alone; the modifiers are read with
  // GetKeyState, the key state of the thread that the event reaches (the UI thread).
  key.control = held(VK_CONTROL);
  key.alt = held(VK_MENU);
  key.character = key.control ? latin_character(virtual_key) : 0;
  return key;
}

}  // namespace velmo::webview2
