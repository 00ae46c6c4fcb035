// The terminal detection step: what the caller's terminal understands (RIP,
// ANSI, UTF-8), asked with one query each and answered within one wait; the
// local console is asked whether it decodes UTF-8 the same way; see kit.h.
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "kit/kit.h"
#include "kit/kit_state.h"
#include "kit/kit_system.h"

using namespace kit_detail;

namespace {

// The character of the UTF-8 probe: U+FF61 in UTF-8.
constexpr const char* kUtf8Probe = "\xEF\xBD\xA1";
// A detection answer that has started by the deadline gets this long to end.
constexpr int kAnswerGraceMs = 300;

// One even screen: a terminal whose default background is not the black of
// its palette (light themes, some web terminals) would otherwise show the
// door's explicit black where the door wrote and its own background
// elsewhere. So, where the caller's screen may be cleared, the session starts
// with grey on black set and the screen cleared in it (with the cursor home),
// and every cell is the same black. AVATAR's clear screen gives cyan on black.
// The attribute is unknown again afterwards, as after any clear, so the
// door's first colour goes out whole.
void start_even_screen() {
  if (!kit_control.drop.screen_clearing) return;
  if (kit_control.term == TermMode::ansi) {
    AttrState unknown;
    std::string bytes;
    encode_attribute(TermMode::ansi, unknown, 0x07, bytes);
    ks.out += bytes + "\x1b[2J\x1b[1;1H";
  } else if (kit_control.term == TermMode::avatar) {
    ks.out += "\x0c";
  } else {
    return;
  }
  if (ks.status.on && !ks.status.drawn.empty()) {
    ks.status.drawn.clear();  // the clear took it: drawn again with its region
    draw_status(true);
  }
}

}  // namespace

namespace {

// What the terminal answered to the queries of one detection step.
struct Answers {
  bool cursor = false, rip = false;
  bool utf8 = false;  // the cursor report after the UTF-8 probe says UTF-8
};

// Sends the queries asked for and waits for their answers within one wait.
Answers ask_terminal(bool ask_rip, bool ask_utf8, bool ask_ansi) {
  Answers a;
  const bool ask_cursor = ask_ansi || ask_utf8;
  if (!ask_cursor && !ask_rip) return a;
  kit_flush_input();
  // The RIP query goes first: a terminal answers in order, so once the
  // cursor report is in, a RIP answer would have come before it. The CR,
  // blanks and CR wipe what a terminal without emulation prints of each
  // query: a cell for every byte (ESC as a glyph), so as many blanks as the
  // query has bytes. ESC [ ! has no final byte for a VT-style parser, which
  // would swallow the blanks that follow and the next letter; the next ESC
  // ends it: the cursor query's when it follows at once, else an attribute
  // reset, harmless before the door's first colour.
  //
  // The cursor query after a three-byte UTF-8 character (U+FF61, half width,
  // none of its bytes a C1 control for an 8-bit terminal) from the first
  // column: a terminal that decodes UTF-8 reports column 2, one that shows a
  // byte a cell column 4.
  std::string query;
  auto ask = [&query](const std::string& bytes) {
    query += "\r" + bytes + "\r" + std::string(bytes.size(), ' ') + "\r";
  };
  if (ask_rip) ask(ask_cursor && !ask_utf8 ? "\x1b[!" : "\x1b[!\x1b[0m");
  if (ask_utf8)
    ask(std::string(kUtf8Probe) + "\x1b[6n");
  else if (ask_ansi)
    ask("\x1b[6n");
  ks.out += query;
  send_raw();  // as it is: UTF-8 output is only chosen afterwards
  const int64_t start = now_ms();
  ks.inband.watch_answers(start + kKitLateAnswerMs);
  const int cpr0 = ks.inband.cursor_reports, rip0 = ks.inband.rip_answers;
  const int64_t deadline = start + kKitDetectWaitMs;
  for (;;) {
    const bool cpr = ks.inband.cursor_reports > cpr0, rip = ks.inband.rip_answers > rip0;
    if (ask_cursor ? cpr : rip) break;
    const int64_t now = now_ms();
    if (now >= deadline && !(ks.inband.holding() && now < deadline + kAnswerGraceMs)) break;
    watch(false);
    const int64_t left = (now < deadline ? deadline : deadline + kAnswerGraceMs) - now;
    read_line_input(static_cast<int>(left > 50 ? 50 : left));
  }
  a.cursor = ks.inband.cursor_reports > cpr0;
  a.rip = ks.inband.rip_answers > rip0;
  // Column 3: a terminal that draws the character two cells wide.
  const int column = ks.inband.last_report_column;
  a.utf8 = ask_utf8 && a.cursor && (column == 2 || column == 3);
  kit_flush_input();
  return a;
}

}  // namespace

void kit_detect(int /*flags*/) {
  KitControl& k = kit_control;
  if (!k.remote) {
    // The local console is ANSI. Whether it decodes UTF-8: KIT_CHARSET says
    // so when set; else a terminal is asked as a remote caller is, and one
    // that does not answer goes by what the system says of the console.
    k.ansi = true;
    const char* forced = std::getenv("KIT_CHARSET");
    if (forced && lower_ascii(forced) == "cp437") {
      k.utf8 = false;
    } else if (forced && lower_ascii(forced) == "utf8") {
      k.utf8 = true;
    } else if (ks.line && ks.line->is_terminal()) {
      const Answers a = local_console_can_be_asked() ? ask_terminal(false, true, false) : Answers{};
      k.utf8 = a.cursor ? a.utf8 : local_console_says_utf8();
    } else {
      k.utf8 = false;
    }
  } else if (ks.line) {
    k.utf8 = k.config.utf8;
    // Without a word from the configuration the terminal is asked whether it
    // decodes UTF-8; an AVATAR caller (from the drop file) keeps CP437.
    const bool ask_utf8 = !k.config.utf8_given && !k.avatar;
    const Answers a = ask_terminal(!k.rip, ask_utf8, !k.ansi);
    if (a.cursor) k.ansi = true;
    if (a.rip) k.rip = true;
    if (ask_utf8) k.utf8 = a.utf8;
  }
  if (k.utf8 && !k.ansi) k.utf8 = false;  // AVATAR's binary codes cannot carry UTF-8
  k.term = k.utf8 ? TermMode::ansi
                  : (k.avatar ? TermMode::avatar : (k.ansi ? TermMode::ansi : TermMode::plain));
  ks.attr.current = -1;
  ks.wanted_attr = -1;
  start_even_screen();
  log_event(std::string("Terminal: ") +
            (k.term == TermMode::avatar ? "AVATAR"
             : k.term == TermMode::ansi ? "ANSI"
                                        : "plain") +
            (k.rip ? ", RIP" : "") + (k.utf8 ? ", UTF-8" : ", CP437"));
}
