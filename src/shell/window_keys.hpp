#pragma once

// The keys that work in the shell's window as in a browser's: reload (F5, Ctrl+R), zoom in,
// out and back (Ctrl +, Ctrl −, Ctrl 0, and Ctrl with the wheel) and print (Ctrl+P). The
// adaptor reads the key as the engine-free KeyPress below and carries out the command.

#include <cstdint>

namespace velmo::shell {

enum class WindowCommand { kNone, kReload, kZoomIn, kZoomOut, kZoomReset, kPrint };

struct KeyPress {
  // The character of the key on a Latin layout (lower case for letters; '+', '=', '-', '0'
  // also from the keypad), or 0 for a key without one.
  char32_t character = 0;
  bool f5 = false;
  bool control = false;
  bool alt = false;
};

WindowCommand window_command(const KeyPress& key);

// The zoom level after one step in or out (`steps` > 0 zooms in), along the levels browsers
// use from 30 % to 300 %; a level between two goes to the next one that way.
double next_zoom(double level, int steps);

}  // namespace velmo::shell
