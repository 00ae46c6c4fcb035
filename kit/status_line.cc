// The local status line: the bottom row of the local console in local play
// (the banner, the user's name, the time left) under a scroll region that
// fences the door's screen above it; see kit.h and kit_state.h.
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "kit/kit_state.h"
#include "kit/kit_system.h"

namespace kit_detail {

std::string status_text(int width) {
  const int64_t left = time_left_ms();
  const int minutes = left > 0 ? static_cast<int>((left + 59999) / 60000) : 0;
  // The user's name comes from the drop file or the host's file: its control
  // bytes would move the cursor out of the status line.
  const std::string right = "  " + without_controls(kit_control.user_name) + "  " +
                            std::to_string(minutes) + " min left ";
  std::string text = " " + kit_control.status_banner;
  const int room = width - static_cast<int>(right.size());
  if (room < static_cast<int>(text.size())) {
    // Cut after the last word that fits whole (the blank after it may be
    // just past the room): never in the middle of one.
    const std::size_t cut = room > 0 ? text.rfind(' ', static_cast<std::size_t>(room)) : 0;
    text.resize(cut == std::string::npos ? 0 : cut);
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  text.append(static_cast<std::size_t>(
                  room > static_cast<int>(text.size()) ? room - static_cast<int>(text.size()) : 0),
              ' ');
  text += right;
  if (static_cast<int>(text.size()) > width) text.resize(static_cast<std::size_t>(width));
  return text;
}

void draw_status(bool force) {
  StatusLine& s = ks.status;
  if (!s.on || kit_control.status_banner.empty()) return;
  const int64_t now = now_ms();
  const std::string text = status_text(s.cols - 1);
  if (!force && text == s.drawn && now - s.drawn_ms < 60000) return;
  std::string seq;
  if (s.drawn.empty()) {
    // First time: make sure the cursor is off the bottom line, then fence the
    // door's screen into the lines above it.
    seq +=
        "\n\x1b[A\x1b"
        "7\x1b[1;" +
        std::to_string(s.rows - 1) +
        "r\x1b"
        "8";
  }
  seq +=
      "\x1b"
      "7\x1b[" +
      std::to_string(s.rows) + ";1H\x1b[0;30;47m" + text +
      "\x1b"
      "8";
  s.drawn = text;
  s.drawn_ms = now;
  ks.out += seq;
  ks.attr.current = -1;  // the restore brings it back, but be sure
}

void clear_status() {
  StatusLine& s = ks.status;
  if (!s.on || s.drawn.empty()) return;
  ks.out +=
      "\x1b"
      "7\x1b[r\x1b[" +
      std::to_string(s.rows) +
      ";1H\x1b[0m\x1b[2K\x1b"
      "8";
  s.drawn.clear();
}

void start_status_line() {
  int rows = 0, cols = 0;
  if (!local_screen_size(rows, cols)) return;
  // A terminal that does not know its size (some ptys): the shell's figures.
  const char* lines_env = std::getenv("LINES");
  const char* columns_env = std::getenv("COLUMNS");
  if (rows == 0 && lines_env) rows = std::atoi(lines_env);
  if (cols == 0 && columns_env) cols = std::atoi(columns_env);
  if (rows < 5 || cols < 20) return;  // too small to give a line away
  ks.status.on = true;
  ks.status.rows = rows;
  ks.status.cols = cols;
  watch_local_screen_size();
}

// After a resize of the local console: the scroll region and the status line
// go to the new bottom row.
void follow_screen_size() {
  StatusLine& s = ks.status;
  int rows = 0, cols = 0;
  if (!s.on || !local_screen_size(rows, cols) || rows == 0 || cols == 0) return;
  if (rows == s.rows && cols == s.cols) return;
  // Terminals put the margins back to the whole screen on a resize. First the
  // cursor off the new bottom row (a LF there scrolls, the next line moves
  // back up), then the old status line wiped where a taller screen left it
  // among the door's lines.
  std::string seq =
      "\n\x1b[A\x1b"
      "7";
  if (!s.drawn.empty() && rows > s.rows)
    seq += "\x1b[" + std::to_string(s.rows) + ";1H\x1b[0m\x1b[2K";
  if (rows < 5 || cols < 20) {  // too small now: the door gets the whole screen
    seq +=
        "\x1b[r\x1b"
        "8";
    s.on = false;
  } else {
    seq += "\x1b[1;" + std::to_string(rows - 1) +
           "r\x1b"
           "8";
  }
  s.rows = rows;
  s.cols = cols;
  ks.out += seq;
  ks.attr.current = -1;
  if (s.on && !s.drawn.empty()) draw_status(true);
}

}  // namespace kit_detail
