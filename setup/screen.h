// The console operations every screen of the setup utility uses: printing,
// pauses, single keys, the yes/no question, the separator and the field editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes the text exactly as it stands.
void print(std::string_view text);
// Writes the text and then one line end.
void show_line(std::string_view text);
void clear_screen();
// Waits without reading keys; everything printed is on the screen first.
void pause_ms(int ms);

// One key, with or without echo; an extended key comes as 0 and then its scan
// code on the next read. Gives -1 once the input has ended and sets
// run_state.input_ended.
int read_key(bool echo);
// One key for a question that knows no extended keys: an extended key is read
// whole (its scan code too) and given as 0, an "other" key. -1 at the end.
int read_plain_key(bool echo);

// Shows as a line the row of 19 groups of three hyphens joined by colons,
// followed by an empty line.
void print_separator();

// Prints the prompt and waits for Y, N or Enter (Enter is yes); any other key
// prints the prompt again. Shows "Yes" or "No" as a line. Gives false, without
// showing anything, when the input ends.
bool ask_yes_no(std::string_view prompt);
// Reads one key without echo for a yes/no question: Y, Enter or line feed
// shows "Yes" and gives 1; N shows "No" and gives 0; any other key gives -1
// (the caller asks again); the end of input gives 0.
int read_yes_no_key();

// Edits one line of at most field_length characters at the cursor, starting
// empty with the insert mode on; see screen.cc for the keys. The text goes
// to dest followed by a line feed; the result is the number of characters.
int16_t edit_field(std::string& dest, int16_t field_length);
