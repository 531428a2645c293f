/*
 * Checks which window command a key press gives under different held modifiers. Each row of the
 * table is played by putting its modifiers into the thread's key state, building the key press
 * from the key code alone, and comparing the resulting command. The state is restored after every
 * row, so rows don't affect each other.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "adaptor/webview2/window_keys.hpp"

namespace velmo::webview2 {
namespace {

// Holds `keys` in this thread's key state, as the engine's UI thread has it while a key's
// event is raised, and puts the state back after.
class HeldKeys {
 public:
  explicit HeldKeys(std::initializer_list<int> keys) {
    GetKeyboardState(before_);
    // Starts with all 256 keys up, so a key that is really down on the machine can't change a
    // case.
    BYTE held[256]{};
    for (int key : keys) {
      // The high bit of a key's byte marks it as down.
      held[key] = 0x80;
    }
    SetKeyboardState(held);
  }
  // A copy would write the saved state back a second time, at the end of its own life.
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  ~HeldKeys() { SetKeyboardState(before_); }

 private:
  BYTE before_[256]{};
};

struct Case {
  // Only refers to its array of keys. The arrays behind the table's rows live as long as the
  // table, so a Case must not outlive it.
  std::initializer_list<int> held;
  UINT key;
  shell::WindowCommand command;
};

TEST(WindowKeys, AreTheCommandsOfTheKeyAndTheModifiersHeld) {
  using shell::WindowCommand;
  const Case cases[] = {
      {{}, VK_F5, WindowCommand::kReload},
      {{VK_CONTROL}, VK_F5, WindowCommand::kReload},
      {{VK_CONTROL}, 'R', WindowCommand::kReload},
      {{VK_CONTROL, VK_SHIFT}, 'R', WindowCommand::kReload},
      {{VK_CONTROL}, 'P', WindowCommand::kPrint},
      {{VK_CONTROL}, VK_OEM_PLUS, WindowCommand::kZoomIn},
      {{VK_CONTROL, VK_SHIFT}, VK_OEM_PLUS, WindowCommand::kZoomIn},
      {{VK_CONTROL}, VK_ADD, WindowCommand::kZoomIn},
      {{VK_CONTROL}, VK_OEM_MINUS, WindowCommand::kZoomOut},
      {{VK_CONTROL}, VK_SUBTRACT, WindowCommand::kZoomOut},
      {{VK_CONTROL}, '0', WindowCommand::kZoomReset},
      {{VK_CONTROL}, VK_NUMPAD0, WindowCommand::kZoomReset},
      // Left alone: plain letters, Alt with anything, developer tools, other shortcuts.
      {{}, 'R', WindowCommand::kNone},
      {{}, 'P', WindowCommand::kNone},
      {{VK_MENU}, VK_F5, WindowCommand::kNone},
      {{VK_CONTROL, VK_MENU}, 'R', WindowCommand::kNone},
      {{}, VK_F12, WindowCommand::kNone},
      {{VK_CONTROL, VK_SHIFT}, 'I', WindowCommand::kNone},
      {{VK_CONTROL}, 'C', WindowCommand::kNone},
      {{VK_CONTROL}, '1', WindowCommand::kNone},
  };
  for (const Case& one : cases) {
    // Must come before key_press_of, which is given no modifiers, and must last until the
    // comparison is done.
    HeldKeys held(one.held);
    EXPECT_EQ(shell::window_command(key_press_of(one.key)), one.command)
        << "key " << one.key << " with " << one.held.size() << " held";
  }
}

}  // namespace
}  // namespace velmo::webview2
