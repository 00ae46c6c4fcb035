// The host game's daily news DOG.NWS (two-line items in its colour codes), the
// note heading that announces a news flash once per run, and the way texts for
// the host game are put together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends one item: "`!<message>`0 in `$<school>`!!" and the separator line,
// where the message loses its last `cut` characters first (the caller's text
// is shortened in place) and then every control byte (without_controls). The
// item is written whole or not at all; nothing is
// said when the file cannot be had (on nodes above 1 a missing file is not made).
void post_news(std::string& message, int16_t cut);

// The first call of a run gives "<school>`%: NEWS FLASH!" and sets
// door.news_flash_given; every later call gives "``".
std::string note_heading();

// The program name without its version suffix: "Rustwag's BARKADEMY".
std::string school_title();

// Adds `part` to a text for the host game, then removes trailing CR, LF and
// blanks, so that a part's closing blank survives only when the next part
// begins with one. The text is held to `capacity` characters.
void append_host_text(std::string& text, std::string_view part, std::size_t capacity = 499);
