#include "shell/window_keys.hpp"

#include <array>

namespace velmo::shell {
namespace {

constexpr std::array kZoomLevels{0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels this close count as equal (the engine hands a level back as a double).
constexpr double kSameLevel = 0.001;

}  // namespace

WindowCommand window_command(const KeyPress& key) {
  if (key.alt) {
    return WindowCommand::kNone;
  }
  if (key.f5) {
    return WindowCommand::kReload;
  }
  if (!key.control) {
    return WindowCommand::kNone;
  }
  switch (key.character) {
    case U'r':
      return WindowCommand::kReload;
    case U'p':
      return WindowCommand::kPrint;
    case U'+':
    case U'=':
      return WindowCommand::kZoomIn;
    case U'-':
      return WindowCommand::kZoomOut;
    case U'0':
      return WindowCommand::kZoomReset;
    default:
      return WindowCommand::kNone;
  }
}

double next_zoom(double level, int steps) {
  for (; steps > 0; --steps) {
    double next = kZoomLevels.back();
    for (double candidate : kZoomLevels) {
      if (candidate > level + kSameLevel) {
        next = candidate;
        break;
      }
    }
    level = next;
  }
  for (; steps < 0; ++steps) {
    double next = kZoomLevels.front();
    for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
      if (*it < level - kSameLevel) {
        next = *it;
        break;
      }
    }
    level = next;
  }
  return level;
}

}  // namespace velmo::shell
