// Notes for the host game: fixed 715-byte records appended to the player's
// NOTE.<n>, each with a heading, a message and up to three stat-change codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kNoteSize = 715;

// Record layout (little-endian, text fields NUL-padded, a full field has no NUL):
// 0 zero word (16-bit 0), 2 code1 (16), 18 code2 (16), 34 code3 (16),
// 50 heading (165), 215 body (500).
inline constexpr std::size_t kNoteCode1 = 2, kNoteCode2 = 18, kNoteCode3 = 34, kNoteCodeSize = 16;
inline constexpr std::size_t kNoteHeading = 50, kNoteHeadingSize = 165;
inline constexpr std::size_t kNoteBody = 215, kNoteBodySize = 500;

// What follows every heading in the heading field.
inline constexpr std::string_view kNoteSeparator =
    "`n`@---:---:---:---:---:---:---:---:---:---:---:---:---`n";

// The record for a note; the heading gets its trailing blanks removed and the
// separator appended. No text keeps a control byte (without_controls).
std::array<uint8_t, kNoteSize> encode_note(const std::string& heading, const std::string& body,
                                           const std::string& code1, const std::string& code2,
                                           const std::string& code3);

// What the caller is shown when a note could not be written: the change it
// carries will never reach the host game.
inline constexpr std::string_view kNoteNotRecorded = "\n\rThis change could not be recorded!\n\r";

// Appends one note to NOTE.<n> in the host directory, n being host info line 1
// in 16 bits. The record goes in whole or not at all: a short write is taken
// back. Gives true only when the whole record is in the file. A file that
// cannot be opened shows "Can't open file: <path>."; then, as after a failed
// write, kNoteNotRecorded follows.
bool send_note(const std::string& heading, const std::string& body, const std::string& code1,
               const std::string& code2, const std::string& code3);
