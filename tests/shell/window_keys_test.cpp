/*
 * Checks which window command a key press gives and which zoom level a number of steps leads to.
 * Both halves are built alike: a case struct, a PrintTo that GoogleTest finds through the struct's
 * namespace to describe a failing case, an empty fixture, one test body and a table of values. A
 * further case needs only a new row.
 */
#include "shell/window_keys.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "support/param_names.hpp"

namespace velmo::shell {
namespace {

struct KeyCase {
  // Rows fill this by position: character, F5, Ctrl, Alt. {U'r', false, true, true} is thus
  // Ctrl+Alt+R.
  KeyPress key;
  WindowCommand command;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << (c.key.control ? "Ctrl " : "") << (c.key.alt ? "Alt " : "");
  // The cast prints a character as a number, ctrl(U'r') giving "Ctrl U+72", and std::dec follows
  // because std::hex would otherwise stay in force for the command's number.
  if (c.key.f5) {
    *os << "F5";
  } else if (c.key.character) {
    *os << "U+" << std::hex << static_cast<unsigned>(c.key.character) << std::dec;
  }
  *os << " gives " << static_cast<int>(c.command);
}

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, WorkAsInABrowserWindow) {
  EXPECT_EQ(window_command(GetParam().key), GetParam().command);
}

constexpr KeyPress ctrl(char32_t c) {
  return {c, false, true, false};
}

// Both '+' and '=' zoom in, since on many keyboards they share a key and '+' needs Shift. Ctrl
// with no character, ctrl(0), must match nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Keys,
    ::testing::Values(
        KeyCase{{0, true, false, false}, WindowCommand::kReload},
        KeyCase{{0, true, true, false}, WindowCommand::kReload},
        KeyCase{ctrl(U'r'), WindowCommand::kReload}, KeyCase{ctrl(U'p'), WindowCommand::kPrint},
        KeyCase{ctrl(U'+'), WindowCommand::kZoomIn}, KeyCase{ctrl(U'='), WindowCommand::kZoomIn},
        KeyCase{ctrl(U'-'), WindowCommand::kZoomOut},
        KeyCase{ctrl(U'0'), WindowCommand::kZoomReset},
        // Without Ctrl the keys are the page's: typing "r", "+" or "0".
        KeyCase{{U'r', false, false, false}, WindowCommand::kNone},
        KeyCase{{U'+', false, false, false}, WindowCommand::kNone},
        KeyCase{{U'0', false, false, false}, WindowCommand::kNone},
        // Alt belongs to the page and the desktop.
        KeyCase{{U'r', false, true, true}, WindowCommand::kNone},
        KeyCase{{0, true, false, true}, WindowCommand::kNone},
        KeyCase{ctrl(U'c'), WindowCommand::kNone}, KeyCase{ctrl(U'1'), WindowCommand::kNone},
        KeyCase{ctrl(0), WindowCommand::kNone}),
    velmo::testing::ReadableParamName());

struct ZoomCase {
  double level;
  int steps;
  double expected;
};

void PrintTo(const ZoomCase& c, std::ostream* os) {
  *os << c.level << " by " << c.steps << " steps is " << c.expected;
}

class Zoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(Zoom, StepsAlongTheLevelsBrowsersUse) {
  EXPECT_DOUBLE_EQ(next_zoom(GetParam().level, GetParam().steps), GetParam().expected);
}

// Three steps up from 1.0 pass 1.1 and 1.25 and end on 1.5. A level outside the range is brought
// to the nearer end even when the step points further out: 9.0 with one step up gives 3.0.
INSTANTIATE_TEST_SUITE_P(Cases, Zoom,
                         ::testing::Values(ZoomCase{1.0, 1, 1.1}, ZoomCase{1.0, -1, 0.9},
                                           ZoomCase{1.0, 3, 1.5}, ZoomCase{1.0, -5, 0.3},
                                           ZoomCase{1.0, 0, 1.0},
                                           // The ends stay where they are.
                                           ZoomCase{3.0, 1, 3.0}, ZoomCase{0.3, -1, 0.3},
                                           ZoomCase{9.0, 1, 3.0}, ZoomCase{0.1, -1, 0.3},
                                           // Between two levels: the next one that way; a
                                           // level handed back a little off counts as itself.
                                           ZoomCase{1.2, 1, 1.25}, ZoomCase{1.2, -1, 1.1},
                                           ZoomCase{1.1000001, 1, 1.25},
                                           ZoomCase{1.0999999, -1, 1.0}),
                         velmo::testing::ReadableParamName());

}  // namespace
}  // namespace velmo::shell
