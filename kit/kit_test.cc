// Tests of the kit's operations on a memory line with a fake clock: Enter
// folding, detection with answering, silent and late terminals, lazy colour
// output, inline colour names, UTF-8, the telnet socket line, and the kit's
// own ways out (hang-up, inactivity, time limit).
#include "kit/kit.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "kit/detect.h"
#include "kit/keys.h"
#include "kit/kit_state.h"
#include "platform/clock.h"
#include "platform/wake.h"
#include "tests/support/fake_clock.h"
#include "tests/support/kit_for_test.h"
#include "tests/support/memory_line.h"

namespace {

// What a death test looks for in the dying run's output. GoogleTest's own
// regular expressions on Windows know no {n} and no "." across a line end:
// there only the errorlevel of these runs is checked.
const char* on_posix(const char* pattern) {
#ifdef _WIN32
  (void)pattern;
  return "";
#else
  return pattern;
#endif
}

// The detection queries, each from the first column and wiped with as many
// blanks as it has bytes (cells on a terminal that shows ESC as a glyph).
const std::string kRipQuery = "\r\x1b[!\x1b[0m\r       \r";
const std::string kUtf8Query = "\r\xEF\xBD\xA1\x1b[6n\r       \r";

class KitTest : public ::testing::Test {
 protected:
  MemoryLine* start(TermMode mode, std::string input = {}, bool hang_up_at_end = false) {
    auto line = std::make_unique<MemoryLine>();
    line->input = std::move(input);
    line->hang_up_at_end = hang_up_at_end;
    MemoryLine* raw = line.get();
    kit_start_for_test(std::move(line), mode);
    return raw;
  }

  FakeClock clock_;
  ScopedClock use_clock_{clock_};
};

// A memory line that shows what was sent on standard error when the kit
// closes it, so that a death test can look at the output of a kit exit.
struct TellingLine : MemoryLine {
  ~TellingLine() override { std::fprintf(stderr, "[%s]", output.c_str()); }
};

// The status line's banner gives way word by word to the name and time left.
TEST_F(KitTest, TheStatusBannerIsCutAtAWord) {
  start(TermMode::ansi);
  kit_control.user_name = "Local Larry";
  kit_control.user_time_limit = 60;
  kit_control.status_banner = "Rustwag's Barkademy - a school for the dogs of DogWorld";
  const std::string right = "  Local Larry  60 min left ";  // 27 cells
  auto line_of = [&right](const std::string& banner, int width) {
    return banner +
           std::string(static_cast<std::size_t>(width) - banner.size() - right.size(), ' ') + right;
  };
  const std::string whole = " " + kit_control.status_banner;  // 56 cells
  struct Case {
    int width;
    std::string want;
  } cases[] = {
      {79, line_of(" Rustwag's Barkademy - a school for the dogs of", 79)},  // 80 columns
      {27 + 56, line_of(whole, 27 + 56)},                                    // just room for all
      {27 + 55, line_of(" Rustwag's Barkademy - a school for the dogs of", 27 + 55)},
      {27 + 48, line_of(" Rustwag's Barkademy - a school for the dogs of", 27 + 48)},
      {27 + 10, line_of(" Rustwag's", 27 + 10)},
      {27 + 9, line_of("", 27 + 9)},  // no word fits
      {20, right.substr(0, 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(kit_detail::status_text(c.width), c.want) << c.width;
  // The name's control bytes, which would move the cursor off the line, are left out.
  kit_control.user_name = "Local\r\b\x1b\x7f Larry";
  EXPECT_EQ(kit_detail::status_text(79), cases[0].want);
}

TEST_F(KitTest, CrLfAndCrNulAreOneEnterAcrossReadsAndALoneLfIsOne) {
  MemoryLine* line = start(TermMode::plain);
  line->typed_ahead = std::string("a\r\nb\r\0c\nd\r\re\n\n", 15);
  std::string keys;
  for (int i = 0; i < 12; ++i) {
    const int k = kit_getkey(false);
    if (k == 0) break;
    keys.push_back(static_cast<char>(k));
  }
  EXPECT_EQ(keys, "a\rb\rc\rd\r\re\r\r");
}

TEST_F(KitTest, DetectionEndsAsSoonAsTheTerminalAnswers) {
  MemoryLine* line = start(TermMode::plain);
  kit_control.ansi = false;
  line->later.push_back({clock_.now_ms + 120, "\x1b[24;80R"});
  const int64_t t0 = clock_.now_ms;
  kit_detect(0);
  EXPECT_TRUE(kit_control.ansi);
  EXPECT_FALSE(kit_control.rip);
  EXPECT_EQ(kit_control.term, TermMode::ansi);
  EXPECT_LT(clock_.now_ms - t0, 200);
  EXPECT_FALSE(kit_control.utf8);  // column 80: no UTF-8 terminal
  EXPECT_EQ(line->output, kRipQuery + kUtf8Query);
}

// The cursor report after the UTF-8 probe: the column tells a terminal that
// decodes UTF-8 from one that shows a byte a cell; UTF8 yes or no in the node
// configuration forces the choice without the probe.
TEST_F(KitTest, DetectionTellsAUtf8TerminalByTheColumn) {
  struct Case {
    const char* name;
    bool drop_ansi, drop_avatar;
    int given;  // -1 not in the configuration, else UTF8 no / yes
    const char* answer;
    bool utf8;
    TermMode term;
    std::string sent;
  } cases[] = {
      {"UTF-8 terminal", false, false, -1, "\x1b[1;2R", true, TermMode::ansi,
       kRipQuery + kUtf8Query},
      {"byte-per-cell terminal", false, false, -1, "\x1b[1;4R", false, TermMode::ansi,
       kRipQuery + kUtf8Query},
      {"ANSI from the drop file, UTF-8 terminal", true, false, -1, "\x1b[3;2R", true,
       TermMode::ansi, kRipQuery + kUtf8Query},
      {"silent terminal", false, false, -1, "", false, TermMode::plain, kRipQuery + kUtf8Query},
      {"UTF8 no", false, false, 0, "\x1b[1;2R", false, TermMode::ansi,
       "\r\x1b[!\r   \r\r\x1b[6n\r    \r"},
      {"UTF8 yes, ANSI from the drop file", true, false, 1, "\x1b[1;4R", true, TermMode::ansi,
       kRipQuery},
      {"AVATAR from the drop file", true, true, -1, "\x1b[1;2R", false, TermMode::avatar,
       kRipQuery},
  };
  for (const Case& c : cases) {
    MemoryLine* line = start(TermMode::plain);
    kit_control.ansi = c.drop_ansi;
    kit_control.avatar = c.drop_avatar;
    kit_control.config.utf8_given = c.given >= 0;
    kit_control.config.utf8 = c.given == 1;
    if (*c.answer) line->later.push_back({clock_.now_ms + 60, c.answer});
    const int64_t t0 = clock_.now_ms;
    kit_detect(0);
    EXPECT_EQ(kit_control.utf8, c.utf8) << c.name;
    EXPECT_EQ(kit_control.term, c.term) << c.name;
    EXPECT_EQ(line->output, c.sent) << c.name;
    EXPECT_LE(clock_.now_ms - t0, kKitDetectWaitMs + 50) << c.name;
  }
}

// A few rows of 80 cells that show bytes as a terminal does: without emulation
// every byte is a cell (ESC as a glyph); with it, escape sequences show
// nothing (the blanks inside an unended one neither). With UTF-8 a character
// of several bytes is one cell. CR and LF are acted on in every state.
struct TinyScreen {
  bool emulates = false, utf8 = false;
  std::vector<std::string> rows = std::vector<std::string>(3, std::string(80, ' '));
  int row = 0, col = 0;
  void put(char c) {
    if (col < 80) rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = c;
    ++col;
  }
  void replay(const std::string& bytes) {
    enum { ground, escape, csi } state = ground;
    for (char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      if (b == '\r') {
        col = 0;
      } else if (b == '\n') {
        ++row;
      } else if (emulates && b == 0x1b) {
        state = escape;
      } else if (emulates && state == escape) {
        state = b == '[' ? csi : ground;
      } else if (emulates && state == csi) {
        if (b >= 0x40 && b <= 0x7e) state = ground;
      } else if (utf8 && (b & 0xC0) == 0x80) {
        // the rest of a character already shown
      } else {
        put(b == 0x1b ? '~' : static_cast<char>(b));
      }
    }
  }
};

// Whatever the detection step asks, it leaves the rows it wrote on blank on
// every kind of terminal, with or without emulation and UTF-8.
TEST_F(KitTest, DetectionLeavesNoCellChanged) {
  struct Case {
    const char* name;
    bool drop_ansi, drop_rip;
    int given;  // UTF8 in the configuration: -1 not there, else no / yes
  } cases[] = {
      {"RIP and the UTF-8 probe", false, false, -1},
      {"RIP and the cursor query", false, false, 0},
      {"RIP alone", true, false, 1},
      {"the UTF-8 probe alone", false, true, -1},
      {"the cursor query alone", false, true, 0},
  };
  for (const Case& c : cases) {
    MemoryLine* line = start(TermMode::plain);
    kit_control.ansi = c.drop_ansi;
    kit_control.rip = c.drop_rip;
    kit_control.config.utf8_given = c.given >= 0;
    kit_control.config.utf8 = c.given == 1;
    kit_detect(0);
    ASSERT_FALSE(line->output.empty()) << c.name;
    for (bool emulates : {false, true}) {
      for (bool utf8 : {false, true}) {
        TinyScreen screen;
        screen.emulates = emulates;
        screen.utf8 = utf8;
        screen.replay(line->output);
        for (const std::string& r : screen.rows)
          EXPECT_EQ(r, std::string(80, ' '))
              << c.name << (emulates ? ", emulating" : ", no emulation") << (utf8 ? ", UTF-8" : "");
        EXPECT_EQ(screen.col, 0) << c.name;
        EXPECT_EQ(screen.row, 0) << c.name;
      }
    }
  }
}

// After the detection an ANSI or AVATAR screen is cleared from a known
// attribute (where the drop file allows clearing), and the door's first
// colour still goes out whole.
TEST_F(KitTest, DetectionEndsOnAnEvenScreen) {
  struct Case {
    const char* name;
    bool ansi, avatar, clearing;
    std::string after;  // what follows the queries
  } cases[] = {
      {"ANSI", true, false, true, "\x1b[0;37;40m\x1b[2J\x1b[1;1H\x1b[0;1;34;40mX"},
      {"AVATAR", true, true, true, "\x0c\x16\x01\x09X"},
      {"plain", false, false, true, "X"},
      {"ANSI, no clearing", true, false, false, "\x1b[0;1;34;40mX"},
  };
  for (const Case& c : cases) {
    MemoryLine* line = start(TermMode::plain);
    kit_control.ansi = c.ansi;
    kit_control.avatar = c.avatar;
    kit_control.rip = true;  // one query only: the UTF-8 probe, or none
    kit_control.config.utf8_given = true;
    kit_control.drop.screen_clearing = c.clearing;
    kit_detect(0);
    const std::size_t queries = line->output.size();
    kit_colour(9, 0);
    kit_show("X");
    kit_flush_output();
    EXPECT_EQ(line->output.substr(queries), c.after) << c.name;
  }
}

#ifndef _WIN32
// A memory line that is a terminal, as the local console is.
struct TerminalLine : MemoryLine {
  bool is_terminal() const override { return true; }
};

// The environment variables of the character set, set for one case and put
// back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const char* name : {"KIT_CHARSET", "LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Local play asks a terminal console the remote caller's UTF-8 question; the
// locale decides only when it does not answer, KIT_CHARSET always.
TEST_F(KitTest, LocalPlayAsksTheConsoleWhetherItDecodesUtf8) {
  struct Case {
    const char* name;
    bool terminal;
    const char* answer;
    std::initializer_list<std::pair<const char*, const char*>> env;
    bool asked, utf8;
  } cases[] = {
      {"UTF-8 console, C locale", true, "\x1b[1;2R", {{"LANG", "C"}}, true, true},
      {"CP437 console, UTF-8 locale", true, "\x1b[1;4R", {{"LANG", "C.UTF-8"}}, true, false},
      {"silent console, UTF-8 locale", true, "", {{"LC_ALL", "en_US.UTF-8"}}, true, true},
      {"silent console, C locale", true, "", {{"LANG", "C"}}, true, false},
      {"KIT_CHARSET cp437", true, "\x1b[1;2R", {{"KIT_CHARSET", "cp437"}}, false, false},
      {"KIT_CHARSET utf8", true, "", {{"KIT_CHARSET", "utf8"}}, false, true},
      {"no terminal", false, "\x1b[1;2R", {{"LANG", "C.UTF-8"}}, false, false},
  };
  for (const Case& c : cases) {
    ScopedEnv env(c.env);
    auto owned = c.terminal ? std::make_unique<TerminalLine>() : std::make_unique<MemoryLine>();
    MemoryLine* line = owned.get();
    line->hang_up_at_end = false;
    if (*c.answer) line->later.push_back({clock_.now_ms + 40, c.answer});
    kit_start_for_test(std::move(owned), TermMode::plain);
    kit_control.remote = false;
    kit_detect(0);
    EXPECT_EQ(kit_control.utf8, c.utf8) << c.name;
    EXPECT_EQ(kit_control.term, TermMode::ansi) << c.name;
    EXPECT_EQ(line->output.rfind(kUtf8Query, 0) == 0, c.asked) << c.name;
  }
}
#endif

TEST_F(KitTest, DetectionOfASilentTerminalEndsWithinItsBoundAndKeepsDropFlags) {
  MemoryLine* line = start(TermMode::plain);
  kit_control.ansi = false;
  int64_t t0 = clock_.now_ms;
  kit_detect(0);
  EXPECT_FALSE(kit_control.ansi);
  EXPECT_EQ(kit_control.term, TermMode::plain);
  EXPECT_GE(clock_.now_ms - t0, kKitDetectWaitMs);
  EXPECT_LE(clock_.now_ms - t0, kKitDetectWaitMs + 50);

  // The drop file said ANSI and AVATAR: not asked for ANSI, and a silent
  // RIP probe clears nothing.
  line = start(TermMode::avatar);
  kit_control.ansi = true;
  t0 = clock_.now_ms;
  kit_detect(0);
  EXPECT_TRUE(kit_control.ansi);
  EXPECT_TRUE(kit_control.avatar);
  EXPECT_EQ(kit_control.term, TermMode::avatar);
  EXPECT_EQ(line->output, kRipQuery);  // the reset ends ESC [ ! for VT parsers
  EXPECT_LE(clock_.now_ms - t0, kKitDetectWaitMs + 50);
}

TEST_F(KitTest, RipAnswerAndAnArrowKeyDuringDetection) {
  MemoryLine* line = start(TermMode::plain);
  line->later.push_back({clock_.now_ms + 50, "\x1b[A"});  // an arrow key is no answer
  line->later.push_back({clock_.now_ms + 90, "RIPSCRIP015400"});
  line->later.push_back({clock_.now_ms + 100, "\x1b[1;1R"});
  kit_detect(0);
  EXPECT_TRUE(kit_control.ansi);
  EXPECT_TRUE(kit_control.rip);
}

TEST_F(KitTest, AnAnswerSplitAcrossTheDeadlineStillCounts) {
  MemoryLine* line = start(TermMode::plain);
  line->later.push_back({clock_.now_ms + kKitDetectWaitMs - 10, "\x1b[2"});
  line->later.push_back({clock_.now_ms + kKitDetectWaitMs + 100, "4;80R"});
  kit_detect(0);
  EXPECT_TRUE(kit_control.ansi);
}

TEST_F(KitTest, ALateAnswerNeverReachesAMenu) {
  MemoryLine* line = start(TermMode::plain);
  const int64_t t0 = clock_.now_ms;
  kit_detect(0);
  EXPECT_FALSE(kit_control.ansi);
  // It comes after detection gave up, split over two reads, then the key.
  line->later.push_back({t0 + 1500, "\x1b[24;"});
  line->later.push_back({t0 + 1700, "80RRIPSCRIP015400"});
  line->later.push_back({t0 + 2500, "x"});
  EXPECT_EQ(kit_getkey(true), 'x');
}

TEST_F(KitTest, ALoneEscapeIsStillAKeyAfterTheHold) {
  MemoryLine* line = start(TermMode::plain);
  kit_detect(0);
  line->later.push_back({clock_.now_ms + 10, "\x1b"});
  const int64_t t0 = clock_.now_ms;
  EXPECT_EQ(kit_getkey(true), 0x1b);
  EXPECT_LE(clock_.now_ms - t0, 10 + kInBandHoldMs + kEscapeWaitMs + 10);
}

// The keys of the key decoder's table as a caller types them into the masked
// answer, one byte a read: cursor and function keys put nothing into the
// answer, Left erases like Backspace.
TEST_F(KitTest, CursorAndFunctionKeysNeverBecomeText) {
  struct Case {
    const char* name;
    std::string typed;
    std::string want;
  } cases[] = {
      {"each key between letters",
       "i\x1b[Dig\x1b[C\x1b[A\x1b[B\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[3~\x1b[2~ "
       "\x1bOP\x1bOH\x1bOF\x1b[[A\x1b[11~\x1b[5~\x1b[6~\x1b[1;5Cred\r",
       "ig red"},
      {"Left erases, Delete does not", "ig rex\x1b[Dd\x1b[3~\r", "ig red"},
      {"a late cursor report and an unknown sequence", "\x1b[12;40R\x1b[?1;2cok\r", "ok"},
  };
  for (const Case& c : cases) {
    MemoryLine* line = start(TermMode::ansi, c.typed);
    std::string got;
    kit_input_line(got, 20, 32, 255);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(line->output.find('['), std::string::npos) << c.name;  // nothing of them echoed
  }
}

// A named key is one key at a menu, that no menu offers; none of its bytes
// comes through as text.
TEST_F(KitTest, MenusSeeANamedKeyAsOneKeyNotOfferedAndEscStaysAKey) {
  MemoryLine* line = start(TermMode::ansi);
  line->later.push_back({clock_.now_ms + 10, "\x1b[D\x1bOP\x1b[3~\x1b[1~\x1b[4~x"});
  line->later.push_back({clock_.now_ms + 20, "\x1b"});
  line->later.push_back({clock_.now_ms + 500, "\x1b"});  // split: ESC now, [C later
  line->later.push_back({clock_.now_ms + 500 + kEscapeWaitMs / 2, "[Cy"});
  for (const char* name : {"Left", "F1", "Delete", "Home", "End"})
    EXPECT_EQ(kit_getkey(true), kKitNamedKey) << name;
  EXPECT_EQ(kit_getkey(true), 'x');
  const int64_t t0 = clock_.now_ms;
  EXPECT_EQ(kit_getkey(true), 0x1b);  // the lone Esc, after its wait
  EXPECT_LE(clock_.now_ms - t0, kEscapeWaitMs + 20);
  EXPECT_EQ(kit_getkey(true), kKitNamedKey);  // Right, its two parts joined
  EXPECT_EQ(kit_getkey(true), 'y');
}

TEST_F(KitTest, ColourGoesOutWithTheNextByteAndSettingsWithNothingBetweenCollapse) {
  MemoryLine* line = start(TermMode::ansi);
  kit_control.colour_on_demand = false;
  kit_colour(9, 0);
  kit_show("X");
  kit_colour(0, 0);
  kit_show("\n\r");
  kit_colour(12, 0);  // never used
  kit_colour(9, 0);
  kit_show("Y");
  kit_colour(14, 0);  // waits for the flush before the key wait
  kit_flush_output();
  EXPECT_EQ(line->output, "\x1b[0;1;34;40mX\x1b[0;30;40m\n\r\x1b[1;34mY\x1b[33m");
}

TEST_F(KitTest, ColourOnDemandIsSentOnlyWhenTheScreenNeedsIt) {
  MemoryLine* line = start(TermMode::ansi);
  kit_control.colour_on_demand = true;
  kit_colour(9, 0);
  kit_show("X");
  kit_colour(0, 0);  // only blanks and line breaks until the next colour
  kit_show("\n\r   ");
  kit_colour(9, 0);
  kit_show("Y");
  kit_colour(14, 0);
  kit_colour(12, 0);  // never used
  kit_colour(14, 0);
  kit_show("Z");
  kit_colour(7, 1);  // a blue blank is seen
  kit_repeat(' ', 2);
  kit_colour(12, 8);
  kit_show("!");
  kit_flush_output();
  EXPECT_EQ(line->output, "\x1b[0;1;34;40mX\n\r   Y\x1b[33mZ\x1b[0;37;44m  \x1b[5;1;31;40m!");
}

TEST_F(KitTest, AvatarOutputUsesItsCodes) {
  MemoryLine* line = start(TermMode::avatar);
  kit_repeat(' ', 12);
  kit_colour(9, 0);
  kit_putch(static_cast<char>(201));
  kit_repeat(static_cast<char>(205), 52);
  kit_clear_eol();
  kit_flush_output();
  EXPECT_EQ(line->output, std::string("\x19 \x0c\x16\x01\x09\xC9\x19\xCD\x34\x16\x07", 12));
}

// A tiny terminal, enough to see what a row shows: carriage return, line
// feed, backspace and printable characters; with `ansi`, ESC [ K clears from
// the cursor to the end of the row and other ESC [ ... codes change nothing
// that the rows show. Rows are given without trailing blanks.
std::vector<std::string> screen_rows(const std::string& bytes, bool ansi) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, col = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (ansi && c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9')))
        ++end;
      if (end < bytes.size() && bytes[end] == 'K' && col < rows[row].size()) rows[row].resize(col);
      i = end;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else if (c == '\b') {
      if (col > 0) --col;
    } else if (c >= 32) {
      if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
      rows[row][col++] = static_cast<char>(c);
    }
  }
  for (auto& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  return rows;
}

// Plays `script` (the kit's output calls) on a plain and on an ANSI terminal:
// the plain clear-to-end-of-line must leave the rows that the terminal's own
// clear leaves.
void expect_plain_rows_as_ansi(const std::function<void()>& script, const std::string& what) {
  std::string out[2];
  for (int ansi = 0; ansi < 2; ++ansi) {
    auto line = std::make_unique<MemoryLine>();
    MemoryLine* raw = line.get();
    kit_start_for_test(std::move(line), ansi ? TermMode::ansi : TermMode::plain);
    script();
    kit_flush_output();
    out[ansi] = raw->output;
  }
  EXPECT_EQ(screen_rows(out[0], false), screen_rows(out[1], true)) << what;
}

TEST_F(KitTest, PlainClearToEndOfLineShowsWhatTheRealClearShows) {
  // The door's own uses: a key prompt cleared where the cursor stands, and a
  // masked answer line gone over again from its start, typed over (with a
  // correction) and cleared behind the typing.
  expect_plain_rows_as_ansi(
      [] {
        kit_show("(PAW A KEY!)");
        kit_clear_eol();
        kit_show("\n\r\n\r");
        kit_repeat(' ', 28);
        kit_show("Answer: ***** ***\r");
        kit_repeat(' ', 28);
        kit_show("Answer: Pa");
        kit_show("ris\b \bs");
        kit_clear_eol();
        kit_show("\n\rnext row");
        kit_clear_eol();
      },
      "the door's rows");
  // Everything that moves the cursor, mixed at random (rows kept under 80
  // columns, as the door's screens are).
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char* pieces[] = {"abc", "Hello there", "\r", "\n\r", "\n", "\b", "\b \b", "   ", "x"};
  for (int run = 0; run < 40; ++run) {
    std::vector<int> ops;
    for (int i = 0; i < 30; ++i) ops.push_back(static_cast<int>(next(12)));
    expect_plain_rows_as_ansi(
        [&ops, &pieces] {
          int width = 0;  // how far a row may have gone, kept below 80
          for (int op : ops) {
            if (width > 50) {
              kit_show("\n\r");
              width = 0;
            }
            if (op < 9) {
              kit_show(pieces[op]);
              width += 11;
              if (op == 3) width = 0;
            } else if (op == 9) {
              kit_repeat('*', 7);
              width += 7;
            } else {
              kit_clear_eol();
            }
          }
        },
        "random run " + std::to_string(run));
  }
}

TEST_F(KitTest, InlineColourNamesAndEverythingElsePassesAsText) {
  MemoryLine* line = start(TermMode::ansi);
  kit_control.colour_delimiter = '~';
  kit_printf("~bright white on blue~Hi `9%s ~nothing here~ ~%d", "you", 7);
  kit_printf("~FLASHING red~!~grey~.");
  kit_flush_output();
  EXPECT_EQ(line->output,
            "\x1b[0;1;37;44mHi `9you ~nothing here~ ~7\x1b[0;5;31;40m!\x1b[0;37;40m.");
}

TEST_F(KitTest, Utf8GoesOutTranslatedAndComesBackAsCp437Keys) {
  MemoryLine* line = start(TermMode::ansi, "\xC3\xA9\xE2\x95\x94q");
  kit_control.utf8 = true;
  kit_colour(9, 0);
  kit_show("\xC9\xCD");
  kit_repeat(static_cast<char>(205), 2);
  EXPECT_EQ(kit_getkey(true), 0x82);
  EXPECT_EQ(kit_getkey(true), 0xC9);
  EXPECT_EQ(kit_getkey(true), 'q');
  EXPECT_EQ(line->output, "\x1b[0;1;34;40m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90");
}

TEST_F(KitTest, PollWaitsOnTheLineThroughTheClock) {
  MemoryLine* line = start(TermMode::plain);
  const int64_t t0 = clock_.now_ms;
  for (int i = 0; i < 10; ++i) kit_poll();
  EXPECT_EQ(clock_.now_ms - t0, 10 * kKitPollWaitMs);
  EXPECT_EQ(line->reads, 10);
}

#ifndef _WIN32  // POSIX only: a socket pair
TEST(KitTelnet, SocketLineDoublesIacAndTakesNegotiationOut) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  kit_start_for_test(make_telnet_line(sv[0], "telnet socket"), TermMode::ansi);
  char buf[64];
  ssize_t got = read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(got)), "\xFF\xFB\x01\xFF\xFB\x03");
  kit_show(
      "A\xFF"
      "B");
  kit_flush_output();
  got = read(sv[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(got)),
            "A\xFF\xFF"
            "B");
  const std::string client = "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x18x\r\n";
  ASSERT_EQ(write(sv[1], client.data(), client.size()), static_cast<ssize_t>(client.size()));
  EXPECT_EQ(kit_getkey(true), 'x');
  EXPECT_EQ(kit_getkey(true), '\r');
  EXPECT_EQ(kit_getkey(false), 0);
  got = read(sv[1], buf, sizeof buf);  // WILL TTYPE was refused, nothing else answered
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(got)), "\xFF\xFE\x18");
  close(sv[1]);
  EXPECT_EXIT(kit_getkey(true), ::testing::ExitedWithCode(kExitCarrierLost), "");
}
#endif

TEST_F(KitTest, HangUpEndsTheRunWithoutRetryingTheDeadLine) {
  MemoryLine* line = start(TermMode::plain, "", true);
  EXPECT_EXIT(
      {
        kit_getkey(true);
        std::fprintf(stderr, "reads %d", line->reads);
      },
      ::testing::ExitedWithCode(kExitCarrierLost), "");
}

TEST_F(KitTest, InactivityWarnsThenEnds) {
  auto line = std::make_unique<TellingLine>();
  line->hang_up_at_end = false;
  kit_start_for_test(std::move(line), TermMode::plain);
  kit_control.inactivity_timeout = 2;
  EXPECT_EXIT(kit_getkey(true), ::testing::ExitedWithCode(kExitInactivity),
              on_posix("Are you still there\\? Press a key\\..*Inactivity timeout"));
}

TEST_F(KitTest, TimeLimitWarnsAtThreeTwoAndOneMinutesThenEnds) {
  auto line = std::make_unique<TellingLine>();
  line->hang_up_at_end = false;
  kit_start_for_test(std::move(line), TermMode::plain);
  kit_control.user_time_limit = 4;
  EXPECT_EXIT(kit_sleep(10 * 60000), ::testing::ExitedWithCode(kExitTimeUsed),
              "^\\[\n\r3 minutes left!\n\r\n\r2 minutes left!\n\r\n\r1 minute left!\n\r\n\r"
              "Sorry, your time is up.\n\r\\]$");
}

// A memory line that notes each wait of the kit on it: when it began (from
// the session's start) and how long it may last (-1: no limit).
struct WaitLogLine : MemoryLine {
  int64_t start_ms = the_clock().millis();
  std::vector<std::pair<int64_t, int>> waits;
  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (timeout_ms != 0) waits.emplace_back(the_clock().millis() - start_ms, timeout_ms);
    return MemoryLine::read(data, n, timeout_ms);
  }
};

// At a key prompt the door sleeps until the caller types or its own next
// duty falls due, never on a fixed period: each wait lasts up to the next
// time warning, the inactivity warning or time-out, or without limit.
TEST_F(KitTest, AKeyWaitSleepsUntilTheKeyOrTheNextDuty) {
  struct Case {
    const char* what;
    int16_t minutes;       // the caller's time; 0: none
    int16_t idle_seconds;  // the inactivity time-out; 0: off
    int64_t key_at_ms;     // when the caller types
    std::vector<std::pair<int64_t, int>> waits;
  } cases[] = {
      {"the time warnings at 3, 2 and 1 minutes left",
       4,
       0,
       210000,
       {{0, 60000}, {60000, 60000}, {120000, 60000}, {180000, 60000}}},
      {"the warning 10 s before the time-out, then the time-out",
       0,
       200,
       195000,
       {{0, 190000}, {190000, 10000}}},
      {"the time-out before the next time warning", 30, 60, 30000, {{0, 50000}}},
      {"nothing to do: no limit", 0, 0, 3000000, {{0, -1}}},
  };
  for (const Case& c : cases) {
    auto owned = std::make_unique<WaitLogLine>();
    WaitLogLine* line = owned.get();
    line->hang_up_at_end = false;
    line->later.push_back({clock_.now_ms + c.key_at_ms, "k"});
    kit_start_for_test(std::move(owned), TermMode::plain);
    kit_control.user_time_limit = c.minutes;
    kit_control.inactivity_timeout = c.idle_seconds;
    const int64_t t0 = clock_.now_ms;
    EXPECT_EQ(kit_getkey(true), 'k') << c.what;
    EXPECT_EQ(clock_.now_ms - t0, c.key_at_ms) << c.what;
    EXPECT_EQ(line->waits, c.waits) << c.what;
  }
}

// The wait for an event (the held-file wait's) sleeps up to what it is given,
// or to the kit's next duty when that comes first; before the session starts
// it sleeps on the wake-up alone.
// A wake-up that comes while the wait for an event flushes its output (the
// grant of a held file, taken by the line's own wait for room) ends the wait
// before its sleep: else the door would sleep on with the file granted.
struct PostingLine : WaitLogLine {
  bool write(const uint8_t* data, std::size_t n) override {
    wake_post();
    return MemoryLine::write(data, n);
  }
};

TEST_F(KitTest, AWakeUpDuringTheFlushEndsTheWaitForAnEvent) {
  for (bool output : {false, true}) {
    auto owned = std::make_unique<PostingLine>();
    PostingLine* line = owned.get();
    line->hang_up_at_end = false;
    kit_start_for_test(std::move(owned), TermMode::plain);
    if (output) kit_show("x");
    kit_wait_for_event(50000);
    EXPECT_EQ(line->waits.size(), output ? 0u : 1u) << output;
    wake_clear();
  }
}

TEST_F(KitTest, TheWaitForAnEventEndsAtItsLimitOrTheNextDuty) {
  for (int16_t minutes : {0, 4}) {
    auto owned = std::make_unique<WaitLogLine>();
    WaitLogLine* line = owned.get();
    line->hang_up_at_end = false;
    kit_start_for_test(std::move(owned), TermMode::plain);
    kit_control.user_time_limit = minutes;
    for (int i = 0; i < 3; ++i) kit_wait_for_event(50000);
    kit_flush_output();
    const std::vector<std::pair<int64_t, int>> no_limit = {
        {0, 50000}, {50000, 50000}, {100000, 50000}};
    // 4 minutes: the warning at 3 minutes left falls due after 60 s.
    const std::vector<std::pair<int64_t, int>> with_limit = {
        {0, 50000}, {50000, 10000}, {60000, 50000}};
    EXPECT_EQ(line->waits, minutes ? with_limit : no_limit) << minutes;
    EXPECT_EQ(line->output, minutes ? "\n\r3 minutes left!\n\r" : "") << minutes;
  }
}

}  // namespace

namespace {

class KitOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { set_clock(&clock_); }
  void TearDown() override { set_clock(nullptr); }
  FakeClock clock_;
};

// A caller who takes nothing: the door ends as for a hang-up once the line
// has taken no output for the inactivity time-out, or 60 s when that is off.
TEST_F(KitOutputTest, ALineThatTakesNoOutputIsAHangUp) {
  for (int timeout : {7, 0}) {
    auto line = std::make_unique<TellingLine>();
    line->hang_up_at_end = false;
    line->room = 1000;
    line->input = std::string(100000, 'x');  // and keeps typing
    kit_start_for_test(std::move(line), TermMode::plain);
    kit_control.inactivity_timeout = static_cast<int16_t>(timeout);
    const int64_t t0 = clock_.now_ms;
    const int64_t limit = timeout > 0 ? timeout * 1000 : kKitStallOffSeconds * 1000;
    EXPECT_EXIT(
        {
          for (int i = 0; i < 1000; ++i) {
            kit_show(std::string(100, 'a'));
            kit_getkey(true);
            if (clock_.now_ms - t0 > limit + 1000) std::fprintf(stderr, "still running");
          }
        },
        ::testing::ExitedWithCode(kExitCarrierLost), on_posix("^\\[a{1000}\\]$"))
        << timeout;
  }
}

// A line at 2400 bps: the door waits for it as long as it keeps taking
// output, and every byte arrives.
struct SlowLine : MemoryLine {
  SlowLine() { room = 0; }
  int64_t start_ms = the_clock().millis();
  bool stands_still = false;  // takes nothing at all
  // A pause (XOFF, scroll lock, a modem's retrain): nothing taken from
  // pause_from for pause_ms, then on at the same pace.
  int64_t pause_from = -1, pause_ms = 0;
  void pace() {
    const int64_t now = the_clock().millis();
    int64_t moving = now - start_ms;
    if (pause_from >= 0 && now > pause_from) moving -= std::min(now - pause_from, pause_ms);
    const std::size_t may = stands_still ? 0 : static_cast<std::size_t>(moving * 240 / 1000);
    room = may > output.size() ? may - output.size() : 0;
  }
  // Like a real line, it goes on sending while a read waits for input, and
  // the read comes back once all of it has gone.
  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    pace();
    if (timeout_ms == 0 || queued.empty()) return MemoryLine::read(data, n, timeout_ms);
    Clock& clock = the_clock();
    const int64_t until = clock.millis() + (timeout_ms < 0 ? 3600000 : timeout_ms);
    for (;;) {
      const int64_t left = until - clock.millis();
      const int got = MemoryLine::read(data, n, static_cast<int>(left < 100 ? left : 100));
      pace();
      take_queued();
      if (got != 0 || queued.empty() || clock.millis() >= until) return got;
    }
  }
  bool send_pending(int timeout_ms) override {
    pace();
    return MemoryLine::send_pending(timeout_ms);
  }
};

TEST_F(KitOutputTest, NoOutputIsLostOnASlowLine) {
  auto owned = std::make_unique<SlowLine>();
  SlowLine* line = owned.get();
  line->hang_up_at_end = false;
  kit_start_for_test(std::move(owned), TermMode::plain);
  kit_control.inactivity_timeout = 5;
  std::string sent;
  for (int i = 0; i < 300; ++i) {
    const std::string row = "row " + std::to_string(i) + std::string(90, '.') + "\n\r";
    kit_show(row);
    sent += row;
  }
  kit_flush_output();
  // The door went on (its queue bounded) long before the line took it all.
  EXPECT_GT(line->queued.size(), 0u);
  EXPECT_LE(line->queued.size(), 16384u + 4096u);
  kit_sleep(200000);  // the rest goes out while the door sleeps
  EXPECT_EQ(line->output, sent);
}

// At exit: a slow line gets all that is queued; one that stands still is
// given up after a grace, and the run still ends with its own errorlevel.
struct TellingSlowLine : SlowLine {
  ~TellingSlowLine() override {
    std::fprintf(stderr, "[%zu of %zu]", output.size(), output.size() + queued.size());
  }
};

TEST_F(KitOutputTest, AtExitQueuedOutputGoesOutUnlessTheLineStandsStill) {
  for (bool stands_still : {false, true}) {
    auto line = std::make_unique<TellingSlowLine>();
    line->hang_up_at_end = false;
    line->stands_still = stands_still;
    kit_start_for_test(std::move(line), TermMode::plain);
    kit_control.inactivity_timeout = 0;
    EXPECT_EXIT(
        {
          kit_show(std::string(12000, 'z'));
          kit_exit(0, false);
        },
        ::testing::ExitedWithCode(0),
        on_posix(stands_still ? "^\\[0 of 12000\\]$" : "^\\[12000 of 12000\\]$"))
        << stands_still;
  }
}

// A 2400 bps caller who types ahead at a menu that redraws on every key: the
// redraws queue up far longer than the inactivity time-out, and the caller,
// still receiving them, is not idle. The next key comes 20 s after the last
// byte has left.
TEST_F(KitOutputTest, TypingAheadOnASlowLineIsNoInactivity) {
  auto owned = std::make_unique<TellingSlowLine>();
  SlowLine* line = owned.get();
  line->hang_up_at_end = false;
  line->typed_ahead = "123456789abc";
  constexpr int kRedraws = 13, kScreen = 2000;
  const int64_t all_sent_ms = kRedraws * kScreen * 1000 / 240;
  line->later.push_back({clock_.now_ms + all_sent_ms + 20000, "q"});
  kit_start_for_test(std::move(owned), TermMode::plain);
  kit_control.inactivity_timeout = 30;
  EXPECT_EXIT(
      {
        std::string keys;
        for (int i = 0; i < kRedraws; ++i) {
          kit_show(std::string(kScreen - 2, '-') + "\n\r");
          keys.push_back(static_cast<char>(kit_getkey(true)));
        }
        std::fprintf(stderr, "keys %s ", keys.c_str());
        kit_exit(0, false);
      },
      ::testing::ExitedWithCode(0), on_posix("^keys 123456789abcq \\[26000 of 26000\\]$"));
}

// At exit a live line that pauses for 15 s still gets the exit screen: the
// pause is shorter than the inactivity time-out (60 s when that is off).
TEST_F(KitOutputTest, APauseAtExitStillDeliversTheExitScreen) {
  for (int timeout : {30, 0}) {
    auto line = std::make_unique<TellingSlowLine>();
    line->hang_up_at_end = false;
    line->pause_from = clock_.now_ms;
    line->pause_ms = 15000;
    kit_start_for_test(std::move(line), TermMode::plain);
    kit_control.inactivity_timeout = static_cast<int16_t>(timeout);
    EXPECT_EXIT(
        {
          kit_show(std::string(3000, 'z'));
          kit_exit(0, false);
        },
        ::testing::ExitedWithCode(0), on_posix("^\\[3000 of 3000\\]$"))
        << timeout;
  }
}

// Output waiting on a line that takes none of it while the door waits for a
// key: that is a hang-up, not inactivity.
TEST_F(KitOutputTest, ALineThatTakesNothingInAKeyWaitIsAHangUp) {
  auto line = std::make_unique<TellingSlowLine>();
  line->hang_up_at_end = false;
  line->stands_still = true;
  kit_start_for_test(std::move(line), TermMode::plain);
  kit_control.inactivity_timeout = 30;
  EXPECT_EXIT(
      {
        kit_show(std::string(5000, 'z'));
        kit_getkey(true);
      },
      ::testing::ExitedWithCode(kExitCarrierLost), on_posix("^\\[0 of 5000\\]$"));
}

TEST_F(KitOutputTest, KeysTypedAheadPastTheQueueAreDropped) {
  auto owned = std::make_unique<MemoryLine>();
  MemoryLine* line = owned.get();
  line->hang_up_at_end = false;
  kit_start_for_test(std::move(owned), TermMode::plain);
  line->typed_ahead = std::string(kKitTypeAheadKeys + 50, 'a') + "b";
  std::string keys;
  for (int k; (k = kit_getkey(false)) != 0;) keys.push_back(static_cast<char>(k));
  EXPECT_EQ(keys, std::string(kKitTypeAheadKeys, 'a'));
  EXPECT_EQ(kit_stats().keys_dropped, 51);
}

}  // namespace
