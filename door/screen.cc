// The shared screen routines; see screen.h.
#include "door/screen.h"

#include <string>

#include "kit/kit.h"

namespace {

// The CP437 double-line box characters of the frames.
constexpr char kBoxTopLeft = '\xC9';
constexpr char kBoxTopRight = '\xBB';
constexpr char kBoxBottomLeft = '\xC8';
constexpr char kBoxBottomRight = '\xBC';
constexpr char kBoxHorizontal = '\xCD';
constexpr char kBoxVertical = '\xBA';

// Indexed straight by notice code, so slots 0, 2 and 4 are null padding for the codes 1, 3 and 5.
// Each text is exactly 50 characters long, and a new one must keep that length for the box's right
// edge to line up.
const char* const kNoticeText[] = {
    nullptr, "Go back and dig up some BONES! You don't have any!",
    nullptr, "Maximum turns for today! Call back again tomorrow!",
    nullptr, "You do not have enough bones to make the purchase!",
};

// Centres text in the title panel's 40 columns.
void show_centred_row(const std::string& text, int fg) {
  // The blanks and the text must add up to 40, so an odd length gives up one blank on the right:
  // 26 characters get 7 and 7, 39 get 1 and 0. Text longer than 40 would make the counts negative.
  const int before = 20 - static_cast<int>(text.size()) / 2;
  const int after = before - static_cast<int>(text.size() % 2);
  // No indent is written here; the caller puts out the 19 blanks first.
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxVertical);
  kit_colour(fg, kBlack);
  kit_repeat(' ', before);
  kit_show(text);
  kit_repeat(' ', after);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxVertical);
  kit_colour(kBlack, kBlack);
  kit_show("\n\r");
}

// Writes its own 19-column indent, unlike show_centred_row, so callers must not indent before it.
void show_blank_row() {
  kit_repeat(' ', 19);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxVertical);
  kit_colour(kLightGreen, kBlack);
  kit_repeat(' ', 40);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxVertical);
  kit_colour(kBlack, kBlack);
  kit_show("\n\r");
}

}  // namespace

void draw_separator() {
  kit_colour(kLightRed, kBlack);
  kit_show("---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n\r");
}

void wait_for_key() {
  kit_colour(kLightCyan, kBlack);
  kit_show("(");
  kit_colour(kCyan, kBlack);
  kit_show("PAW A KEY!");
  kit_colour(kLightCyan, kBlack);
  kit_show(")");
  // Yellow stays in force after the return, so callers that want another colour must set it.
  kit_colour(kYellow, kBlack);
  kit_getkey(true);
  kit_clear_eol();
  kit_show("\n\r\n\r");
}

void show_notice(int16_t code) {
  // The range check keeps the index inside the six-entry table; other codes leave the text null,
  // as the padding slots do.
  const char* text = (code >= 1 && code <= 5) ? kNoticeText[code] : nullptr;
  for (int i = 0; i < 11; ++i) kit_show("\n\r");
  kit_repeat(' ', 12);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxTopLeft);
  // 52 is the 50-character text plus the blank on either side of it.
  kit_repeat(kBoxHorizontal, 52);
  kit_putch(kBoxTopRight);
  kit_colour(kBlack, kBlack);
  kit_show("\n\r");
  kit_repeat(' ', 12);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxVertical);
  kit_colour(kBlack, kBlack);
  kit_putch(' ');
  kit_colour(kYellow, kBlack);
  if (text) kit_show(text);
  kit_colour(kBlack, kBlack);
  kit_putch(' ');
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxVertical);
  kit_colour(kBlack, kBlack);
  kit_show("\n\r");
  kit_repeat(' ', 12);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxBottomLeft);
  kit_repeat(kBoxHorizontal, 52);
  kit_putch(kBoxBottomRight);
  kit_colour(kBlack, kBlack);
  // The bottom edge has no line break of its own: the first of these ten ends it, and nine empty
  // rows follow.
  for (int i = 0; i < 10; ++i) kit_show("\n\r");
  wait_for_key();
}

void show_title_screen() {
  for (int i = 0; i < 4; ++i) kit_show("\n\r");
  kit_repeat(' ', 19);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxTopLeft);
  kit_repeat(kBoxHorizontal, 40);
  kit_putch(kBoxTopRight);
  kit_colour(kBlack, kBlack);
  kit_show("\n\r");
  show_blank_row();
  kit_repeat(' ', 19);
  show_centred_row(kit_control.program_name, kLightGreen);
  show_blank_row();
  kit_repeat(' ', 19);
  show_centred_row("An In-Game Module for DogWorld", kLightMagenta);
  kit_repeat(' ', 19);
  kit_colour(kLightBlue, kBlack);
  kit_putch(kBoxBottomLeft);
  kit_repeat(kBoxHorizontal, 40);
  kit_putch(kBoxBottomRight);
  kit_colour(kBlack, kBlack);
  kit_show("\n\r\n\r");
  kit_colour(kLightCyan, kBlack);
  kit_repeat(' ', 38);
  kit_show("\n\r\n\r");
  kit_show("\n\r\n\r\n\r");
  // Flushed just before the prompt so that a key typed ahead does not dismiss the title.
  kit_flush_input();
  wait_for_key();
  kit_colour(kYellow, kBlack);
}

void show_exit_screen() {
  for (int i = 0; i < 4; ++i) kit_show("\n\r");
  kit_colour(kLightCyan, kBlack);
  kit_repeat(' ', 19);
  kit_show(kit_control.program_name);
  kit_show("\n\r");
  for (int i = 0; i < 4; ++i) kit_show("\n\r");
  kit_colour(kLightCyan, kBlack);
  kit_repeat(' ', 23);
  kit_show("Now returning to: ");
  kit_colour(kLightRed, kBlinkOnBlack);
  kit_show("DogWorld\n\r\n\r");
  for (int i = 0; i < 4; ++i) kit_show("\n\r");
  // In milliseconds; way_out calls kit_exit right after this screen, so the pause is what leaves
  // it readable.
  kit_sleep(2000);
  kit_colour(kLightCyan, kBlack);
  kit_flush_input();
}
