// Install, Uninstall and the news announcement of the setup utility; see
// install.h.
#include "setup/install.h"

#include <stdio.h>

#include <optional>
#include <string>

#include "common/shared_files.h"
#include "common/text.h"
#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/shared_open.h"
#include "platform/stream.h"
#include "setup/configure.h"
#include "setup/screen.h"
#include "setup/settings.h"
#include "setup/state.h"

namespace {

// Reads of the menu file take at most this many characters (line end included).
constexpr std::size_t kMenuLineChars = 509;

// A file of the host game's directory.
std::optional<std::string> host_file_path(std::string_view name) {
  return make_path(path_from_stored_text(run_state.host_dir), name);
}

std::optional<std::string> menu_file_path() {
  return host_file_path("3RDPARTY.MNU");
}

// The menu is the host game's text, in the code page its files are written in.
std::string menu_entry() {
  std::string entry = stored_text_from_path(run_state.door_program_path) + " /N:*\n";
  entry += "`9";
  entry += module_title;
  entry += "\n";
  return entry;
}

}  // namespace

bool menu_file_exists() {
  const auto path = menu_file_path();
  return path && open_stream(*path, "rt") != nullptr;
}

bool module_installed() {
  const auto path = menu_file_path();
  auto file = path ? open_stream(*path, "rt") : nullptr;
  if (!file) return false;
  std::string line;
  while (file->read_line(line, kMenuLineChars)) {
    if (line.find("KELPO.EXE") != std::string::npos) return true;
  }
  return false;
}

namespace {

// What one look-and-write of the menu file came to.
enum class Added { written, already, failed };

bool has_entry(std::string_view text) {
  return text.find("KELPO.EXE") != std::string_view::npos;
}

// Adds the module's entry under one hold of the menu file, from the look for
// an entry already there to the last byte written, so that two Installs at
// once (two sysops' runs) never write it twice: the second finds the first's
// entry. `create` makes a missing file (which goes again when the entry
// cannot be written, as a half entry would count as installed and give the
// host game a broken command line).
//
// The entry is appended as in text mode, where a Ctrl-Z that is the file's
// last byte is dropped first. The host reads the menu's text only up to a
// Ctrl-Z (a DOS editor may leave one in the middle): an entry after it would
// never be seen, and every Install would add it again. Then the entry goes in
// before that Ctrl-Z, the bytes after it kept. A file that changes before its
// end (a Ctrl-Z dropped or the entry put in) is replaced whole; otherwise the
// entry goes after the last byte. A last line that lacks its line end gets one
// first, so that the new lines never run on from another entry's last line,
// and a write that fails half way (a full disk) is taken back.
Added add_menu_entry(bool create) {
  const auto path = menu_file_path();
  const auto temp_path = host_file_path("3RDPARTY.!!!");
  if (!path || !temp_path) return Added::failed;
  FileInfo before;
  const bool existed = file_calls().stat(path->c_str(), before) == 0;
  if (!existed && !create) return Added::failed;
  auto file = open_held_update(*path, "r+b");
  if (!file) return Added::failed;
  const int64_t size = file->size();
  if (size < 0 || size > kStreamReadLimit) return Added::failed;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (file->read(bytes.data(), bytes.size()) != bytes.size()) return Added::failed;
  // An append in text mode drops a Ctrl-Z that ends the file, as the news
  // append does: the entry then ends the file itself.
  std::string_view kept = bytes;
  const bool ends_in_ctrl_z = !kept.empty() && kept.back() == '\x1a';
  if (ends_in_ctrl_z) kept.remove_suffix(1);
  const std::size_t text_end = kept.find('\x1a');
  const std::string_view text = kept.substr(0, text_end);
  if (has_entry(text)) return Added::already;
  std::string out(text);
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  out += dos_text(menu_entry());
  if (text_end == std::string::npos && !ends_in_ctrl_z) {
    const std::string_view added = std::string_view(out).substr(text.size());
    if (file->seek(0, SEEK_END) && file->write(added.data(), added.size()) == added.size())
      return Added::written;
    file->truncate(size);
    if (!existed) {
      file.reset();
      file_calls().unlink(path->c_str());
    }
    return Added::failed;
  }
  if (text_end != std::string::npos) out += kept.substr(text_end);
  ReplaceOptions options;
  options.temp_path = *temp_path;
  // The hold lasts through the replace where the system lets a held file be
  // replaced; elsewhere the sharing mode of the hold would refuse the move.
  if (!replace_moves_open_files()) file.reset();
  return replace_file(*path, out, options).ok() ? Added::written : Added::failed;
}

void show_already_installed() {
  print("\n\n\n\n\n\n\n\n\n\n\n\nLooks like " + std::string(module_title) +
        " is already installed!\n");
  pause_ms(2000);
}

}  // namespace

bool create_menu_file() {
  return add_menu_entry(true) == Added::written;
}

bool append_menu_entry() {
  return add_menu_entry(false) == Added::written;
}

namespace {

// Whether the news file is empty or ends in a line end: 1 or 0, or -1 when
// its last byte could not be read. The item goes at the file's end, so only
// the file's last line decides whether it needs a line end first: one byte is
// read, whatever the file's size, and no reading bound applies to it.
int news_ends_its_line(Stream& file) {
  const int64_t size = file.size();
  if (size < 0) return -1;
  if (size == 0) return 1;
  char last = 0;
  if (file.read_at(size - 1, &last, 1) != 1) return -1;
  // A Ctrl-Z left at the end (a second one: only the last is cut off) ends
  // the text, leaving no line open after it.
  return last == '\n' || last == '\x1a' ? 1 : 0;
}

// Adds the item at the end of the news file, with the text rules of an append
// in text mode: a Ctrl-Z that ends the file is cut off first, lines end in CR
// LF, and a text whose last line lacks its line end gets one first, so that
// the item never runs on from the last line. A write that fails half way is
// taken back.
bool append_news_item(const std::string& path, std::string_view item) {
  auto file = open_stream(path, "a+b");
  if (!file) return false;
  file->drop_trailing_ctrl_z();
  const int ends = news_ends_its_line(*file);
  if (ends < 0) return false;
  const std::string out = dos_text(ends ? std::string(item) : "\n" + std::string(item));
  const int64_t size_before = file->size();
  if (file->write(out.data(), out.size()) == out.size()) return true;
  if (size_before >= 0) file->truncate(size_before);
  return false;
}

}  // namespace

void announce_module() {
  const auto path = host_file_path("DOG.NWS");
  std::string text = "`@NEWS FLASH: `!";
  text += module_title;
  text += " is now ONLINE!\n";
  text += kNewsSeparator;
  text += "\n";
  if (!path || !append_news_item(*path, text)) {
    show_line("\n\nAnnouncement failed!!!!\n\n");
    pause_ms(3000);
  }
}

bool install_precheck() {
  const auto path = make_path(run_state.program_dir, "KELPO.CFG");
  auto file = path ? open_stream(*path, "rt") : nullptr;
  if (!file) {
    print(
        "\n\n\n\n\n\n\n\n\n\n\n\nKELPO.CFG does NOT exist!  Go back and run (C)onfigure from the "
        "Main Menu!\n\n");
    pause_ms(3000);
    return false;
  }
  // The directory is read as the door reads it.
  const std::string dir = stored_host_dir(read_kelpo_cfg(*file, kDoorCfgLineChars));
  file.reset();
  if (dog_exe_missing(dir)) {
    print("\n\n\n\n\n\n\n\n\n\n\n\nDOG.EXE can not be found in " + dir +
          "!  Go back and run (C)onfigure from the Main Menu!\n\n");
    pause_ms(3000);
    return false;
  }
  return true;
}

void install_module() {
  clear_screen();
  if (!install_precheck()) return;
  Added added = Added::failed;
  if (!menu_file_exists()) {
    show_line("Can't find 3RDPARTY.MNU file!\n\n");
    const bool create =
        ask_yes_no("Do you want to create this file with the IGM installed in it? [Y/n] ");
    if (run_state.input_ended) return;
    if (!create) {
      show_line("\n\nInstallation aborted! Now retuening to the Main Menu.\n\n");
      pause_ms(3000);
      return;
    }
    added = add_menu_entry(true);
  } else {
    if (module_installed()) {
      show_already_installed();
      return;
    }
    added = add_menu_entry(false);
  }
  // Another run's Install came in between the look and this one's hold.
  if (added == Added::already) {
    show_already_installed();
    return;
  }
  if (added != Added::written) {
    // Not installed: no claim that it is, and nothing to announce.
    show_line("\n\nError!\n\n");
    pause_ms(2000);
    return;
  }
  print("\n" + std::string(module_title) + " is now installed!\n\n");
  const bool announce = ask_yes_no("Would you like to announce it in the Daily Herald [Y\\n]?: ");
  if (run_state.input_ended) return;
  if (announce) announce_module();
  show_line("\n\n\nNow returning to the Main Menu.\n\n");
  pause_ms(1000);
}

void uninstall_module() {
  clear_screen();
  const bool sure = ask_yes_no("\n\n\n\n\n\n\n\n\n                         Are you sure? [Y/n] ");
  if (run_state.input_ended) return;
  if (!sure) {
    show_line("\n\n\nUninstall aborted!  Now returning to the Mina Menu\n");
    pause_ms(2000);
    return;
  }
  if (!module_installed()) {
    print("\n\n\nLooks like " + std::string(module_title) + " is not installed!\n");
    pause_ms(2000);
    return;
  }
  const auto menu_path = menu_file_path();
  const auto temp_path = host_file_path("3RDPARTY.!!!");
  if (!menu_path || !temp_path) return;

  // Held from the first line read to the copy taking its place, so that an
  // Install of another run meanwhile neither writes into a file about to be
  // replaced nor is lost with it.
  FileFailure why;
  auto menu = open_held_update(*menu_path, "r+t", &why);
  if (!menu) {
    // The file was there to be read a moment ago: a refusal is told as such,
    // not as a missing file.
    if (file_is_read_only(*menu_path))
      show_line("\n\n\n\n\n3RDPARTY.MNU is read-only! It was not changed.");
    else if (why.kind == FailureKind::refused)
      show_line("\n\n\n\n\nCan't write 3RDPARTY.MNU file! It was not changed.");
    else
      show_line("\n\n\n\n\nCan't find 3RDPARTY.MNU file!");
    pause_ms(2000);
    return;
  }
  // The copy goes into 3RDPARTY.!!! and takes the menu file's place in one
  // step once it is whole and on the disk, so the menu file is never missing.
  FileReplace copy;
  ReplaceOptions options;
  options.temp_path = *temp_path;
  if (!begin_replace(copy, *menu_path, options).ok()) {
    menu.reset();
    show_line("\n\nCan't create 3RDPARTY.!!! file! 3RDPARTY.MNU was not changed.\n\n");
    pause_ms(2000);
    return;
  }
  std::string line;
  while (copy.result.ok() && menu->read_line(line, kMenuLineChars)) {
    if (line.find("KELPO.EXE") != std::string::npos) {
      menu->read_line(line, kMenuLineChars);  // the entry's second line goes with it
      continue;
    }
    replace_write(copy, dos_text(line));
  }
  // A Ctrl-Z that ended the text before the end of the file goes on with the
  // bytes after it, as they were.
  const int64_t text_end = menu->tell(), size = menu->size();
  if (!menu->read_failed() && text_end > 0 && text_end < size) {
    std::string rest(static_cast<std::size_t>(size - text_end), '\0');
    if (menu->read(rest.data(), rest.size()) == rest.size()) {
      replace_write(copy, "\x1a" + rest);
    } else {
      copy.result.status = ReplaceStatus::write;
    }
  }
  // A read error is not the end of the menu file: a shortened copy must not
  // take its place.
  const bool read_whole = !menu->read_failed();
  if (!replace_moves_open_files()) menu.reset();
  if (!read_whole || !finish_replace(copy).ok()) {
    show_line("\n\nCan't write 3RDPARTY.!!! file! 3RDPARTY.MNU was not changed.\n\n");
    pause_ms(2000);
    return;
  }
  print("\n\nUnistall of " + std::string(module_title) + " finished!\n\n\n");
  show_line("\n\n\nNow returning to the Main Menu.\n\n");
  pause_ms(1000);
}
