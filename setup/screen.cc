// The setup utility's console operations and its one-line field editor; see
// screen.h.
#include "setup/screen.h"

#include "common/text.h"
#include "platform/console.h"
#include "setup/state.h"

void print(std::string_view text) {
  run_state.console->write(text);
}

void show_line(std::string_view text) {
  print(text);
  print("\n");
}

void clear_screen() {
  run_state.console->clear_screen();
}

void pause_ms(int ms) {
  run_state.console->pause(ms);
}

int read_key(bool echo) {
  if (run_state.input_ended) return -1;
  const int key = echo ? run_state.console->get_key_echo() : run_state.console->get_key();
  if (key == kEndOfInput) {
    run_state.input_ended = true;
    return -1;
  }
  return key;
}

int read_plain_key(bool echo) {
  const int key = read_key(echo);
  if (key != 0) return key;
  return read_key(false) < 0 ? -1 : 0;
}

void print_separator() {
  show_line("---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n");
}

int read_yes_no_key() {
  const int key = read_plain_key(false);
  if (key < 0) return 0;
  const char c = upper_ascii(static_cast<char>(key));
  if (c == 'Y' || key == 13 || key == 10) {
    show_line("Yes");
    return 1;
  }
  if (c == 'N') {
    show_line("No");
    return 0;
  }
  return -1;
}

bool ask_yes_no(std::string_view prompt) {
  for (;;) {
    print(prompt);
    const int answer = read_yes_no_key();
    if (answer >= 0) return answer == 1;
  }
}

namespace {

// The editor's working state: the text (whose size is n), the cursor column c
// counted from the field's first column, and the insert mode.
struct Field {
  std::string text;
  std::size_t c = 0;
  bool insert = true;
  std::size_t length = 0;  // the field length: the text never grows beyond it
};

bool is_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

void print_repeated(char ch, std::size_t count) {
  print(std::string(count, ch));
}

void print_from(const Field& f, std::size_t from) {
  print(std::string_view(f.text).substr(from));
}

// Backspace: the character left of the cursor goes.
void backspace(Field& f) {
  const std::size_t n = f.text.size();
  if (f.c == 0) return;
  if (f.c == n) {
    print("\b_\b");
    f.text.pop_back();
    --f.c;
    return;
  }
  f.text.erase(f.c - 1, 1);
  print("\b");
  print_from(f, f.c - 1);
  print("_");
  print_repeated('\b', n - f.c + 1);
  --f.c;
}

// Esc: the whole field is cleared and the cursor goes to its first column.
void clear_field(Field& f) {
  const std::size_t n = f.text.size();
  if (n == 0) return;
  print_repeated('_', n - f.c);
  for (std::size_t i = 0; i < n; ++i) print("\b_\b");
  f.text.clear();
  f.c = 0;
}

void type_char(Field& f, char ch) {
  const std::size_t n = f.text.size();
  if (f.c == f.length) return;
  if (f.insert && f.c < n) {
    if (n == f.length) return;  // full
    f.text.insert(f.c, 1, ch);
    print(std::string_view(&ch, 1));
    print_from(f, f.c + 1);
    print_repeated('\b', n - f.c);
    ++f.c;
    return;
  }
  if (f.c < n) {
    f.text[f.c] = ch;
  } else {
    f.text.push_back(ch);
  }
  print(std::string_view(&ch, 1));
  ++f.c;
}

void step_left(Field& f) {
  print("\b");
  --f.c;
}

void step_right(Field& f) {
  print(std::string_view(&f.text[f.c], 1));
  ++f.c;
}

void extended_key(Field& f, int scan) {
  const std::size_t n = f.text.size();
  switch (scan) {
    case 0x47:  // Home
      print_repeated('\b', f.c);
      f.c = 0;
      break;
    case 0x4B:  // Left
      if (f.c > 0) step_left(f);
      break;
    case 0x4D:  // Right
      if (f.c < n) step_right(f);
      break;
    case 0x4F:  // End
      print_from(f, f.c);
      f.c = n;
      break;
    case 0x52:  // Ins
      f.insert = !f.insert;
      break;
    case 0x53:  // Del
      if (f.c < n) {
        f.text.erase(f.c, 1);
        print_from(f, f.c);
        print("_");
        print_repeated('\b', n - f.c);
      }
      break;
    case 0x73:  // Ctrl+Left: onto the space before the word passed, or column 0
      if (f.c > 0) {
        step_left(f);
        while (f.c > 0 && is_space(f.text[f.c])) step_left(f);
        while (f.c > 0) {
          step_left(f);
          if (is_space(f.text[f.c])) break;
        }
      }
      break;
    case 0x74:  // Ctrl+Right: onto the space after the word passed, or the end
      if (f.c < n) {
        step_right(f);
        while (f.c < n && is_space(f.text[f.c])) step_right(f);
        while (f.c < n) {
          step_right(f);
          if (f.c < n && is_space(f.text[f.c])) break;
        }
      }
      break;
    case 0x75:  // Ctrl+End: the text from the cursor on is erased
      print_repeated('_', n - f.c);
      print_repeated('\b', n - f.c);
      f.text.resize(f.c);
      break;
    case 0x77:  // Ctrl+Home: the text left of the cursor is erased
      if (f.c == 0) break;
      if (f.c == n) {
        for (std::size_t i = 0; i < n; ++i) backspace(f);
      } else {
        while (f.c > 0) backspace(f);
      }
      break;
    default:
      break;
  }
}

}  // namespace

int16_t edit_field(std::string& dest, int16_t field_length) {
  Field f;
  f.length = field_length > 0 ? static_cast<std::size_t>(field_length) : 0;
  print_repeated('_', f.length);
  print_repeated('\b', f.length);
  for (;;) {
    const int key = read_key(false);
    if (key < 0 || key == 13) break;
    if (key == 8) {
      backspace(f);
    } else if (key == 27) {
      clear_field(f);
    } else if (key == 0) {
      const int scan = read_key(false);
      if (scan < 0) break;
      extended_key(f, scan);
    } else {
      type_char(f, static_cast<char>(key));
    }
  }
  dest = f.text + "\n";
  return static_cast<int16_t>(f.text.size());
}
