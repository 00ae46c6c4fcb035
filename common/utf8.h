// UTF-8 as the programs judge the text files a sysop or a BBS writes: the
// question files, the node configuration and KELPO.CFG may each be saved by a
// DOS editor or a Windows program in a one-byte code page, or by a today's
// editor in UTF-8, with or without a byte-order mark. Each file is judged on
// its own, by the one rule here, so that every file a sysop edits is taken
// alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The byte-order mark some editors (Notepad among them) put before UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Decodes the UTF-8 sequence at `at`: gives its length and sets `code`; gives
// 0 for an invalid one (overlong forms, surrogates, past U+10FFFF, a stray
// continuation byte) and -1 for one that the end of the bytes cuts off.
int utf8_decode_one(std::string_view bytes, std::size_t at, uint32_t& code);

// True when the bytes are UTF-8 by its strict rules. A sequence cut off by
// the end of the bytes counts as valid when `cut_at_end` is set (the bytes
// stop at a limit, not where the file ends).
bool is_valid_utf8(std::string_view bytes, bool cut_at_end = false);

// Takes a leading byte-order mark off `text`; true when there was one.
bool drop_utf8_bom(std::string_view& text);

// A text file's bytes judged as a whole: UTF-8 when, after a byte-order mark
// if there is one, they are valid UTF-8 throughout, else the one-byte code
// page the file was written in (a mark before bytes that are no UTF-8 is a
// stray one). Plain ASCII is both and counts as UTF-8.
enum class FileTextForm { code_page, utf8 };
FileTextForm judge_file_text(std::string_view bytes, bool cut_at_end = false);
