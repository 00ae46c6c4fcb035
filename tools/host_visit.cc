// The stand-in host's side of one visit; see host_visit.h.
#include "tools/host_visit.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "common/text.h"
#include "platform/shared_open.h"
#include "platform/stream.h"

namespace {

// PC colour number to the ANSI colour of the same look.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Gives the PC colour number for the character after a backtick. The digits 1 to 9 stand for
// themselves, but '0' means 10 and the shifted digits go on to 15, so no code selects black. The
// -1 for other characters lets render_coded drop the code without changing colour.
int colour_of_code(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  switch (c) {
    case '0':
      return 10;
    case '!':
      return 11;
    case '@':
      return 12;
    case '#':
      return 13;
    case '$':
      return 14;
    case '%':
      return 15;
    default:
      return -1;
  }
}

// Writes by length, so a '%' or a zero byte in the text goes out as it is. The flush matters
// because the door writes to the same stdout: text left in the buffer would appear after the
// door's own.
void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Writes each line with a newline, replacing what the file held. After the first failed write, `ok
// &&` skips the remaining lines, but the stream is still closed.
bool write_text_file(const std::string& path, const std::vector<std::string>& lines) {
  std::unique_ptr<Stream> s = open_shared_create(path, "wt");
  if (!s) return false;
  bool ok = true;
  for (const std::string& line : lines) ok = ok && s->write_text(line + "\n");
  close_shared(s);
  return ok;
}

// The result ends in '/', so callers append file names directly. host_dir is joined as it stands
// and must bring its own slash: "host/" with node 3 gives "host/NODE3/".
std::string node_dir(const VisitOptions& o) {
  if (!o.bbs_dir.empty()) return o.bbs_dir.back() == '/' ? o.bbs_dir : o.bbs_dir + "/";
  return o.host_dir + "NODE" + std::to_string(o.node) + "/";
}

// Starts the door and waits for it, as the host's shell-less exec of its menu
// line; the host itself ignores the keyboard signals meanwhile, as system() does.
int run_and_wait(const std::vector<std::string>& words) {
  // These pointers lead into the strings of `words`, which must stay alive and unchanged until
  // execv has used them. The closing null pointer is how execv finds the end of the list.
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The signals are ignored before the fork, so there is no moment when Ctrl-C could end the host
  // while the door is already running.
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // Whatever is still buffered has to reach the terminal before the door starts to write there.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec, so without these two calls the door would start
    // deaf to Ctrl-C and Ctrl-\.
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "stand-in host: cannot start %s: %s\n", argv[0], std::strerror(errno));
    // Reached only when execv fails. _exit leaves without running the exit handlers and stdio
    // buffers copied from the host; 127 is the shell's usual code for a command that could not be
    // started.
    _exit(127);
  }
  int status = 0;
  // This value stands if the fork itself fails, so that case looks the same to the caller as a
  // door that could not be executed.
  int code = 127;
  if (pid > 0) {
    // A signal caught by the host can interrupt the wait; only that error is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A door killed by a signal has no exit code, so it gets the shell's form: signal 9 gives 128
    // + 9 = 137.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return code;
}

// Carries the parsed notes and the player's name through the untyped context pointer of
// update_players to apply_notes_change.
struct NoteChange {
  std::vector<HostNote> notes;
  std::string user_name;
  bool found = false;
};

// Callback for update_players; `context` must point to a NoteChange. It works on the list it is
// handed, not on the one apply_player_notes loaded earlier, so the player is looked up again by
// name. The result is true when the player exists and there was at least one note, even if no code
// changed a figure.
bool apply_notes_change(std::vector<HostPlayer>& players, void* context) {
  NoteChange& c = *static_cast<NoteChange*>(context);
  HostPlayer* p = find_player(players, c.user_name);
  if (!p) return false;
  c.found = true;
  for (const HostNote& n : c.notes) {
    // The codes take effect in record order, note by note. An unknown one is reported and skipped,
    // and the rest still count.
    for (const std::string* code : {&n.code1, &n.code2, &n.code3}) {
      if (apply_code(*p, *code) == CodeResult::unknown) {
        std::fprintf(stderr, "stand-in host: unknown stat-change code \"%s\" ignored\n",
                     code->c_str());
      }
    }
  }
  return !c.notes.empty();
}

std::string figures_line(const HostPlayer& p) {
  std::string out;
  for (int s = 0; s < stat_count; ++s) {
    out += std::string(host_stat_names[s]) + "=" + std::to_string(p.stats[s]) +
           (s + 1 < stat_count ? " " : "");
  }
  return out;
}

}  // namespace

std::string players_path(const std::string& host_dir) {
  return host_dir + "PLAYERS.TXT";
}

// Turns backtick codes into terminal output: "`n" becomes CR LF, and a colour code becomes an
// escape sequence, or nothing when `ansi` is false. An unknown code vanishes together with its
// backtick. Example: "`9" is colour 9, so it is bright, and 9 & 7 = 1 maps to ANSI 4, giving
// ESC[0;1;34;40m.
std::string render_coded(std::string_view text, bool ansi) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '`') {
      out += text[i];
      continue;
    }
    // A lone backtick at the end of the text has no code after it and is dropped.
    if (i + 1 >= text.size()) break;
    const char c = text[++i];
    if (c == 'n') {
      out += "\r\n";
      continue;
    }
    const int colour = colour_of_code(c);
    if (colour >= 0 && ansi) {
      // Each colour on black, as the door draws: the terminal's own
      // background may be white, where white and yellow letters vanish.
      out += "\x1b[0;";
      // Colours 8 to 15 are the bright forms of 0 to 7: the "1;" makes them bright, and the low
      // three bits pick the base colour.
      if (colour >= 8) out += "1;";
      out += "3" + std::to_string(kPcToAnsi[colour & 7]) + ";40m";
    }
  }
  return out;
}

// The position in this list is the line number in the INFO file, so an entry added, dropped or
// moved shifts the meaning of all that follow. The order differs from that of HostStat, which is
// why each figure is named instead of looped over.
std::vector<std::string> info_lines(const HostPlayer& p) {
  auto n = [](int64_t v) { return std::to_string(v); };
  return {
      n(p.notes_number),                // 1 notes file number
      n(p.level),                       // 2 level
      n(p.flag),                        // 3 flag
      p.dog_name,                       // 4 dog's name
      p.user_name,                      // 5 user name
      n(p.graphics),                    // 6 graphics (2 = RIP)
      n(p.stats[stat_bones]),           // 7 bones in paw
      n(p.stats[stat_bank]),            // 8 bank bones
      n(p.stats[stat_experience]),      // 9
      n(p.stats[stat_hit_points]),      // 10
      n(p.stats[stat_max_hit_points]),  // 11
      n(p.stats[stat_agility]),         // 12
      n(p.stats[stat_strength]),        // 13
      n(p.stats[stat_defense]),         // 14
      n(p.stats[stat_alley_fights]),    // 15
      n(p.stats[stat_player_fights]),   // 16
      n(p.stats[stat_humps]),           // 17
      n(p.stats[stat_liver_snacks]),    // 18
      n(p.stats[stat_pups]),            // 19
      n(p.stats[stat_rabies]),          // 20
      n(p.stats[stat_in_heat]),         // 21
      n(p.stats[stat_fleas]),           // 22 fleas
  };
}

bool write_info(const std::string& path, const HostPlayer& player) {
  return write_text_file(path, info_lines(player));
}

// Optional settings are left out instead of written with a default: a timeout of 0 gives no
// InactivityTimeout line, and a negative utf8 gives no UTF8 line, while 0 writes "No" and a
// positive value "Yes".
bool write_node_config(const std::string& path, int node, const std::string& bbs_dir,
                       int inactivity_timeout, int utf8) {
  std::vector<std::string> lines = {
      "; node configuration written by the stand-in host",
      "Node " + std::to_string(node),
      "BBSDir " + bbs_dir,
  };
  if (inactivity_timeout != 0)
    lines.push_back("InactivityTimeout " + std::to_string(inactivity_timeout));
  if (utf8 >= 0) lines.push_back(utf8 ? "UTF8 Yes" : "UTF8 No");
  return write_text_file(path, lines);
}

bool write_door_sys(const std::string& path, const HostPlayer& p, int node, bool ansi,
                    int minutes_left) {
  const std::string nd = std::to_string(node);
  std::vector<std::string> lines = {"COM1:",
                                    "38400",
                                    "8",
                                    nd,
                                    "38400",
                                    "Y",
                                    "N",
                                    "Y",
                                    "Y",
                                    p.user_name,
                                    "Kennel Row",
                                    "000 555-0100",
                                    "000 555-0101",
                                    "X",
                                    "50",
                                    "12",
                                    "01/01/26",
                                    std::to_string(minutes_left * 60),
                                    std::to_string(minutes_left),
                                    ansi ? "GR" : "NG",
                                    "24",
                                    "N",
                                    "A",
                                    "1",
                                    "12/31/99",
                                    "1",
                                    "Z",
                                    "0",
                                    "0",
                                    "0",
                                    "2048",
                                    "01/01/90",
                                    "/",
                                    "/",
                                    "Stand-in Sysop",
                                    p.user_name,
                                    "00:00",
                                    "Y",
                                    "N",
                                    "Y",
                                    "7",
                                    "0",
                                    "01/01/26",
                                    "12:00",
                                    "12:00",
                                    "99",
                                    "0",
                                    "0",
                                    "0",
                                    "stand-in host",
                                    "1",
                                    "0"};
  return write_text_file(path, lines);
}

// A socket_fd of 0 or more gives comm type 2 with that descriptor number; a negative one gives
// type 0 and "-1". The number means something to the door only if the descriptor stays open under
// it across the fork and exec in run_and_wait.
bool write_door32_sys(const std::string& path, const HostPlayer& p, int node, int socket_fd,
                      int minutes_left) {
  std::vector<std::string> lines = {socket_fd >= 0 ? "2" : "0",
                                    std::to_string(socket_fd >= 0 ? socket_fd : -1),
                                    "38400",
                                    "Stand-in host 1.0",
                                    "1",
                                    p.user_name,
                                    p.user_name,
                                    "50",
                                    std::to_string(minutes_left),
                                    "1",
                                    std::to_string(node)};
  return write_text_file(path, lines);
}

// The menu is made of line pairs, the command and then the text shown for it. A file that cannot
// be opened gives an empty list, which host_visit then reports as a missing module.
std::vector<MenuEntry> read_menu(const std::string& host_dir) {
  std::vector<MenuEntry> entries;
  std::unique_ptr<Stream> s = open_shared(host_dir + "3RDPARTY.MNU", "rt");
  if (!s) return entries;
  std::string command, item;
  while (s->read_line(command, 509)) {
    trim_line_end(command);
    // Emptied first, so a file that ends after a command line gives an entry with an empty text
    // instead of the previous one's.
    item.clear();
    if (s->read_line(item, 509)) trim_line_end(item);
    // The second line has been read by now, so a blank command skips its whole pair and the
    // following pairs stay in step. A skipped pair takes no module number.
    if (!command.empty()) entries.push_back({command, item});
    command.clear();
  }
  close_shared(s);
  return entries;
}

// Splits at blanks and tabs and puts the node number in place of each '*': "door /N:*" on node 3
// gives "door" and "/N:3". There is no quoting, so a path with a space in it comes apart into two
// words.
std::vector<std::string> command_words(const std::string& command, int node) {
  std::vector<std::string> words;
  std::string word;
  // Ignoring an empty word lets runs of blanks, and blanks at either end, pass without producing
  // empty arguments.
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      flush();
    } else if (c == '*') {
      word += std::to_string(node);
    } else {
      word += c;
    }
  }
  flush();
  return words;
}

// The fields lie back to back after two bytes that are not used here: codes at 2, 18 and 34, the
// heading at 50, and the body at 50 + 165 = 215, up to byte 715. `r` must point to a full record,
// since nothing here checks the length.
HostNote parse_note(const uint8_t* r) {
  HostNote n;
  n.code1 = get_field(r + 2, 16);
  n.code2 = get_field(r + 18, 16);
  n.code3 = get_field(r + 34, 16);
  n.heading = get_field(r + 50, 165);
  n.body = get_field(r + 215, 500);
  return n;
}

// Cuts the bytes into whole records and sets torn_tail to the number left over, 0 when the file
// ends cleanly. Two records and 10 more bytes give two notes and a torn_tail of 10.
std::vector<HostNote> parse_notes(const std::string& bytes, std::size_t& torn_tail) {
  std::vector<HostNote> notes;
  const std::size_t whole = bytes.size() / kNoteRecordSize;
  for (std::size_t i = 0; i < whole; ++i) {
    notes.push_back(
        parse_note(reinterpret_cast<const uint8_t*>(bytes.data()) + i * kNoteRecordSize));
  }
  torn_tail = bytes.size() % kNoteRecordSize;
  return notes;
}

// Returns the number of notes shown, 0 when there is no note file to open or the players file
// could not be updated, and -1 when the player is not in the list. With `keep` the notes are only
// shown: neither the figures nor the note file change.
int apply_player_notes(const std::string& host_dir, const std::string& user_name, bool keep,
                       bool ansi) {
  std::vector<HostPlayer> players = load_players(players_path(host_dir));
  HostPlayer* p = find_player(players, user_name);
  if (!p) return -1;
  // The file name uses the number as a signed 16-bit value, so a notes number of 40000 leads to
  // NOTE.-25536.
  const int16_t n = static_cast<int16_t>(p->notes_number);
  const std::string path = host_dir + "NOTE." + std::to_string(n);

  // Held from the read to the removal, so a note that a door on another node
  // appends meanwhile is neither lost nor applied twice.
  std::unique_ptr<Stream> s = open_shared(path, "r+b");
  if (!s) return 0;
  std::string bytes;
  char buf[4096];
  std::size_t got;
  while ((got = s->read(buf, sizeof buf)) > 0) bytes.append(buf, got);
  std::size_t torn = 0;
  NoteChange change;
  change.notes = parse_notes(bytes, torn);
  change.user_name = user_name;
  if (torn != 0) {
    // Nothing can be made of part of a record, and left in place it would put
    // every later record out of step: it goes with the whole ones.
    std::fprintf(stderr, "stand-in host: %s ends in %zu bytes of a torn record (dropped)\n",
                 path.c_str(), torn);
  }
  if (keep) {
    close_shared(s);
  } else {
    // The figures are saved before the notes are emptied. If the update fails, the note file is
    // left as it was and the notes wait for another visit; the other order would lose them.
    if (!update_players(players_path(host_dir), apply_notes_change, &change)) {
      close_shared(s);
      return 0;
    }
    // The file is emptied through the stream still held, not deleted, and a torn tail goes with
    // it.
    s->truncate(0);
    close_shared(s);
  }
  // Shown only after the note file is closed, so slow terminal output does not keep a door on
  // another node waiting.
  for (const HostNote& note : change.notes) {
    say(render_coded(note.heading, ansi) + render_coded(note.body, ansi) + (ansi ? "\x1b[0m" : "") +
        "\r\n");
  }
  return static_cast<int>(change.notes.size());
}

// Shows the last max_lines lines of the news, oldest first.
void show_news(const std::string& host_dir, bool ansi, std::size_t max_lines) {
  std::unique_ptr<Stream> s = open_shared(host_dir + "DOG.NWS", "rt");
  if (!s) {
    say("(no news today)\r\n");
    return;
  }
  std::deque<std::string> lines;
  std::string line;
  while (s->read_line(line, 512)) {
    trim_line_end(line);
    lines.push_back(line);
    // Dropping from the front keeps memory bounded however long the file is: with a limit of 24, a
    // 30-line file loses its first 6 lines.
    if (lines.size() > max_lines) lines.pop_front();
    line.clear();
  }
  close_shared(s);
  say(render_coded("`%Today's news`n", ansi));
  for (const std::string& l : lines) say(render_coded(l, ansi) + "\r\n");
  if (ansi) say("\x1b[0m");
}

// Plays one visit: checks the player and the module, writes the node's files, runs the module,
// then applies its notes and shows the news. A failure before the start returns 100 to 104, each
// with a message on stderr; after that the module's own exit code is returned, whatever becomes of
// the notes.
int host_visit(const VisitOptions& o) {
  shared_set_node(static_cast<int16_t>(o.node));
  std::vector<HostPlayer> players = load_players(players_path(o.host_dir));
  HostPlayer* found = find_player(players, o.user_name);
  if (!found) {
    std::fprintf(stderr, "stand-in host: no player \"%s\" in %s\n", o.user_name.c_str(),
                 players_path(o.host_dir).c_str());
    return 100;
  }
  // A copy of the figures as they stood before the module ran. The node's files are written from
  // it, and the changes shown at the end are measured against it.
  const HostPlayer before = *found;
  const std::vector<MenuEntry> menu = read_menu(o.host_dir);
  // Modules count from 1. The lower bound is tested first, so a zero or negative number never
  // reaches the unsigned cast and the index below.
  if (o.module < 1 || static_cast<std::size_t>(o.module) > menu.size()) {
    std::fprintf(stderr, "stand-in host: no module %d in %s3RDPARTY.MNU\n", o.module,
                 o.host_dir.c_str());
    return 101;
  }
  const MenuEntry& entry = menu[static_cast<std::size_t>(o.module) - 1];

  // The node's files, written before the door starts.
  if (!write_info(o.host_dir + "INFO." + std::to_string(o.node), before)) {
    std::fprintf(stderr, "stand-in host: cannot write INFO.%d\n", o.node);
    return 102;
  }
  // Node 0 gets only its INFO file: no folder, configuration or drop file.
  if (o.node != 0) {
    // The result of mkdir is not looked at, since the folder usually exists already. If it is
    // really missing, writing the drop file fails and the visit ends with 104.
    const std::string bbs = node_dir(o);
    ::mkdir(bbs.c_str(), 0755);
    if (!write_node_config(o.host_dir + "DOG" + std::to_string(o.node) + ".CFG", o.node, bbs,
                           o.inactivity_timeout, o.utf8)) {
      std::fprintf(stderr, "stand-in host: cannot write DOG%d.CFG\n", o.node);
      return 103;
    }
    // The name is compared without regard to case, and anything other than DOOR32.SYS selects
    // DOOR.SYS.
    const bool door32 = upper_ascii(o.drop) == "DOOR32.SYS";
    // Only one drop file in the node's folder, so the door reads the one meant.
    ::unlink((bbs + (door32 ? "DOOR.SYS" : "DOOR32.SYS")).c_str());
    const bool ok =
        door32 ? write_door32_sys(bbs + "DOOR32.SYS", before, o.node, o.socket_fd, o.minutes_left)
               : write_door_sys(bbs + "DOOR.SYS", before, o.node, o.ansi, o.minutes_left);
    if (!ok) {
      std::fprintf(stderr, "stand-in host: cannot write the drop file\n");
      return 104;
    }
  }

  // The menu text is rendered without colour first, which strips its own codes so that it appears
  // in colour 9 throughout.
  say(render_coded("`!Stand-in host, node " + std::to_string(o.node) + ": `%" + before.user_name +
                       " `!picks `9" + render_coded(entry.item, false) + "`n",
                   o.ansi));
  const int code = run_and_wait(command_words(entry.command, o.node));
  say(render_coded("`n`!The module ended with errorlevel `%" + std::to_string(code) + "`n",
                   o.ansi));

  if (!o.keep_notes) {
    const int applied = apply_player_notes(o.host_dir, o.user_name, false, o.ansi);
    say(render_coded("`!Notes applied: `%" + std::to_string(applied < 0 ? 0 : applied) + "`n",
                     o.ansi));
    // The notes were applied to the file, not to the list loaded at the start, so the new figures
    // have to be read back.
    std::vector<HostPlayer> after_list = load_players(players_path(o.host_dir));
    if (const HostPlayer* after = find_player(after_list, o.user_name)) {
      for (int s = 0; s < stat_count; ++s) {
        if (after->stats[s] != before.stats[s]) {
          say(render_coded("`!  " + std::string(host_stat_names[s]) + ": `%" +
                               std::to_string(before.stats[s]) + " `!-> `%" +
                               std::to_string(after->stats[s]) + "`n",
                           o.ansi));
        }
      }
      say(render_coded("`8" + figures_line(*after) + "`n", o.ansi));
    }
  }
  if (o.show_news) show_news(o.host_dir, o.ansi, 24);
  return code;
}
