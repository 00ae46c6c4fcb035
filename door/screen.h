// The screen routines that every room of the door shares: the notice box, the
// key prompt, the separator line, and the title and exit screens that open and
// close a visit.
#pragma once

#include <cstdint>

// The PC text colours of the door's screens, as kit_colour takes them: a
// foreground from 0 to 15 and a background from 0 to 7, where a background of
// 8 (kBlinkOnBlack) is black with the text blinking.
inline constexpr int kBlack = 0;
inline constexpr int kCyan = 3;
inline constexpr int kBrown = 6;
inline constexpr int kBlinkOnBlack = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

inline constexpr int16_t notice_no_bones = 1;
inline constexpr int16_t notice_turns_used = 3;
inline constexpr int16_t notice_not_enough_bones = 5;

// The framed notice `code` (one of the notice_ values) in the middle of the
// screen, then the key prompt.
void show_notice(int16_t code);
// "(PAW A KEY!)", waits for one key and clears the prompt's line.
void wait_for_key();
// The dashed line under headers and around results.
void draw_separator();
// The framed program name, then the key prompt.
void show_title_screen();
// The program name and "Now returning to: DogWorld", then two seconds' pause.
void show_exit_screen();
