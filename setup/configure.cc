// The configuration dialogue of the setup utility: directory, turns and news
// questions and the save to KELPO.CFG; see configure.h.
#include "setup/configure.h"

#include "common/text.h"
#include "platform/path_text.h"
#include "platform/stream.h"
#include "setup/screen.h"
#include "setup/settings.h"
#include "setup/state.h"

namespace {

// Looks at the first character only: a line end or NUL there means Enter alone, and the callers
// then keep the current value.
bool is_empty_answer(const std::string& answer) {
  return answer.empty() || answer[0] == '\r' || answer[0] == '\n' || answer[0] == '\0';
}

// The settings file could not be written: the utility ends (exit code 1).
bool failure_end() {
  show_line("\n\n\nThere is an error in creating the necessary file!!! Now exiting.\n\n");
  pause_ms(3000);
  return false;
}

}  // namespace

// Only fills `dest`: run_state.host_dir stays as it is until configure() has accepted the answer.
void ask_host_dir(std::string& dest) {
  clear_screen();
  show_line("\n\n");
  print_separator();
  show_line("Here you must enter the complete path to your DogWorld directory.\n");
  print_separator();
  show_line("\n\n\nJust hit [ENTER] to keep the current setting.\n");
  print("Current Setting: " + run_state.host_dir + "\n\n");
  print("New Directory: ");
  std::string answer;
  edit_field(answer, 54);
  if (is_empty_answer(answer)) {
    answer = run_state.host_dir;
  } else {
    trim_line_end(answer);
  }
  // Either separator is accepted on every system, so "C:\DOG\" gets no second one on POSIX. The
  // test for empty comes first because back() needs a character.
  if (answer.empty() || (answer.back() != '/' && answer.back() != '\\'))
    answer += typed_dir_separator;
  dest = answer;
}

// `dir` is a plain prefix and must already end in a separator, as ask_host_dir leaves it. A path
// that cannot be made counts as missing.
bool dog_exe_missing(std::string_view dir) {
  const auto path = make_path(path_from_stored_text(dir), "DOG.EXE");
  if (!path) return true;
  return open_stream(*path, "rb") == nullptr;
}

// The result cannot tell an answer from ended input, so the caller looks at input_ended before
// using it.
bool ask_use_defaults() {
  for (;;) {
    clear_screen();
    print_separator();
    print("\n\nDo you want to use the default settings? [Y/n] ");
    const int answer = read_yes_no_key();
    if (answer >= 0) return answer == 1;
  }
}

int16_t ask_turns_per_day() {
  clear_screen();
  show_line("\n\n");
  print_separator();
  show_line("Do you wish to change the number of turns per day? Range: [1 - 4]\n");
  print_separator();
  show_line("\n\nJust hit [ENTER] to keep the current setting.\n");
  print("Current Setting: " + std::to_string(run_state.turns_per_day) + "\n");
  print("New Number of Turns: ");
  std::string answer;
  // One character at most, so "12" cannot be typed; configure() refuses what is outside 1 to 4.
  edit_field(answer, 1);
  if (is_empty_answer(answer)) return run_state.turns_per_day;
  trim_line_end(answer);
  return decimal_to_int(answer);
}

int16_t ask_news_enabled() {
  clear_screen();
  show_line("\n\n");
  print_separator();
  show_line("Do you want to have the news generated? (Yes or No)\n");
  print_separator();
  show_line("\nJust hit [ENTER] for the default setting.\n\n");
  print("Current Setting: Yes");
  return ask_yes_no("\n\nChoose [Y/n]: ") ? 1 : 0;
}

bool configure() {
  std::string answer;
  for (;;) {
    ask_host_dir(answer);
    // Looked at before the answer is used: input that ends in mid-field may leave half a directory
    // name.
    if (run_state.input_ended) return true;
    if (!dog_exe_missing(answer)) break;
    show_line("\n\nDOG.EXE can not be found at this location!!!\n");
    show_line("If you accept this setting, then you will NOT be able to run \"Install\"");
    show_line("from the Main Menu!!!\n");
    print("Are you sure that " + answer + " is correct? [Y/n/q] ");
    const int key = read_plain_key(false);
    if (key < 0) return true;
    const char c = upper_ascii(static_cast<char>(key));
    // Enter (CR or LF) accepts like Y. Any key other than these and Q goes round the loop and asks
    // for the directory again.
    if (c == 'Y' || key == 13 || key == 10) break;
    if (c == 'Q') return true;  // back to the main menu, nothing saved
  }
  // From here the new directory is in memory, whatever becomes of the later questions.
  run_state.host_dir = answer;

  const bool use_defaults = ask_use_defaults();
  if (run_state.input_ended) return true;
  if (use_defaults) {
    // The "defaults" are the values now in run_state: after a pass that saved 4 turns and no news,
    // 4 and 0 are written again.
    if (!write_settings(run_state.host_dir, run_state.turns_per_day, run_state.news_enabled))
      return failure_end();
    show_line("\n\n\nConfiguration complete! nNow returning to the Main Menu.");
    pause_ms(1000);
    return true;
  }

  int16_t turns = 0;
  do {
    turns = ask_turns_per_day();
    // This must stay inside the loop: with no more input, a value out of range would be asked for
    // without end. The range test also catches Enter on a current value that is itself out of
    // range, such as 7.
    if (run_state.input_ended) return true;
  } while (turns < 1 || turns > 4);
  const int16_t news = ask_news_enabled();
  if (run_state.input_ended) return true;
  pause_ms(2000);
  if (!write_settings(run_state.host_dir, turns, news)) return failure_end();
  // Taken over only after the save, so that a failed write leaves the old turns and news in
  // memory.
  run_state.turns_per_day = turns;
  run_state.news_enabled = news;
  show_line("\n\nConfiguration Completed Successfully!!!! Returning to Main Menu.");
  return true;
}
