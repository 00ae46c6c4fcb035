// Windows only: the bytes a terminal would send for one key event of a
// console, so that the decoders of terminal keys serve consoles too (the
// setup utility's console, the door's local line).
#pragma once

#include <windows.h>

#include <string>

// Escape sequences for the editing and cursor keys (with their Ctrl and Alt
// forms), ESC before a character typed with Alt, the character itself for
// every other key that gives one; nothing for keys that give none (Shift
// alone, function keys).
std::string terminal_bytes_of_key(const KEY_EVENT_RECORD& key);
