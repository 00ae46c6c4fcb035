// Tests of the Windows console's keys (Windows only): a key event becomes the
// bytes a terminal sends, and the shared decoder makes DOS keys of those.
#include <gtest/gtest.h>

#include <string>

#include "platform/console_keys_win32.h"

namespace {

// Feeds hand-made console key events to terminal_bytes_of_key and compares the bytes it returns
// with a table. The helper key() fills in a single key press from a virtual key, a character and
// the modifier state, so each row needs no real console.
KEY_EVENT_RECORD key(WORD vk, char c, DWORD state = 0) {
  KEY_EVENT_RECORD k{};
  k.bKeyDown = TRUE;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = vk;
  k.uChar.AsciiChar = c;
  k.dwControlKeyState = state;
  return k;
}

// A modified arrow or Home carries one plus the modifier's bit: Ctrl is 4, giving 1;5, and Alt is
// 2, giving 1;3. Alt with a letter puts Esc before it instead.
TEST(ConsoleKeys, EventsBecomeTerminalBytes) {
  struct Row {
    const char* name;
    KEY_EVENT_RECORD event;
    std::string bytes;
  } rows[] = {
      {"letter", key('A', 'a'), "a"},
      {"Enter", key(VK_RETURN, '\r'), "\r"},
      {"Backspace", key(VK_BACK, 8), "\b"},
      {"Esc", key(VK_ESCAPE, 27), "\x1b"},
      {"Up", key(VK_UP, 0), "\x1b[A"},
      {"Left", key(VK_LEFT, 0), "\x1b[D"},
      {"Home", key(VK_HOME, 0), "\x1b[H"},
      {"End", key(VK_END, 0), "\x1b[F"},
      {"Del", key(VK_DELETE, 0), "\x1b[3~"},
      {"Ins", key(VK_INSERT, 0), "\x1b[2~"},
      {"PgDn", key(VK_NEXT, 0), "\x1b[6~"},
      {"Ctrl+Left", key(VK_LEFT, 0, LEFT_CTRL_PRESSED), "\x1b[1;5D"},
      {"Ctrl+Home", key(VK_HOME, 0, RIGHT_CTRL_PRESSED), "\x1b[1;5H"},
      {"Alt+Up (the sysop's five more minutes)", key(VK_UP, 0, LEFT_ALT_PRESSED), "\x1b[1;3A"},
      {"Alt+H (the sysop's hang-up)", key('H', 'h', LEFT_ALT_PRESSED), "\x1bh"},
      {"Shift alone", key(VK_SHIFT, 0, SHIFT_PRESSED), ""},
      {"F1", key(VK_F1, 0), ""},
  };
  // EXPECT lets the remaining rows run after a mismatch.
  for (const Row& r : rows) EXPECT_EQ(terminal_bytes_of_key(r.event), r.bytes) << r.name;
}

}  // namespace
