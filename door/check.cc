// The sysop's self-check of one node, the part every system shares; see
// check.h.
#include "door/check.h"

#include <errno.h>

#include <cstring>
#include <memory>
#include <optional>

#include "common/shared_files.h"
#include "common/text.h"
#include "door/bank.h"
#include "door/daily.h"
#include "door/info.h"
#include "door/node_files.h"
#include "door/question_file.h"
#include "door/state.h"
#include "kit/config.h"
#include "kit/dropfile.h"
#include "kit/log.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/shared_open.h"
#include "platform/stream.h"

namespace {

// A file opened as a visit on the node opens it, or why it did not open.
struct Opened {
  // Set exactly when the open succeeded, in which case kind stays none and problem stays empty.
  // Resetting it closes the file and ends any hold.
  std::unique_ptr<Stream> stream;
  FailureKind kind = FailureKind::none;  // why it did not open
  std::string problem;  // set when it exists and did not open: what stands in the way
  bool missing() const { return kind == FailureKind::missing; }
};

// Opens an existing file the way a visit on `node` opens it, never making it
// and never waiting: above node 1 for reading and writing with one attempt at
// the hold (the stream lets it go when it is closed); on nodes 0 and 1 the
// plain open, for writing too when the visit writes to the file.
Opened open_as_visit(const std::string& path, bool visit_writes, int16_t node, const char* mode) {
  Opened out;
  FileInfo info;
  // The look at the file comes first, so a missing one is told apart before an open is tried, and
  // out.problem stays empty for it.
  if (file_calls().stat(path.c_str(), info) != 0) {
    out.kind = failure_kind_of(errno);
    if (!out.missing())
      out.problem = "cannot be looked at (" + std::string(std::strerror(errno)) + ")";
    return out;
  }
  // Settled before the open, since opening a pipe can wait for its other end and this check must
  // not wait.
  if (!info.regular) {
    out.kind = FailureKind::not_a_file;
    out.problem = "is not an ordinary file (a folder, a device or a pipe)";
    return out;
  }
  // Opened as the visit opens it: the one attempt of the visit's own open.
  FileFailure failure;
  out.stream = open_shared_once(path, visit_writes ? "r+b" : mode, &failure);
  if (out.stream) return out;
  out.kind = failure.kind;
  // The file can vanish between the stat and the open, so missing is tested again here.
  if (out.missing()) return out;
  // Above node 1 the visit needs write access even to a file it just reads, so that is the access
  // asked about; nodes 0 and 1 ask for it when visit_writes is set.
  const bool write = node > 1 || visit_writes;
  const std::string why = refusal_reason(path, write);
  // A permission reason comes before the held case and replaces the kind by refused, so that
  // cannot_open adds the user and the advice instead of telling the sysop to wait.
  if (!why.empty()) {
    out.kind = FailureKind::refused;
    out.problem = why;
  } else if (out.kind == FailureKind::held) {
    out.problem =
        "is held by another process right now (a visit on another node, or DogWorld): run "
        "the check again when the node is quiet";
  } else if (node > 1) {
    out.problem = "cannot be opened (" + std::string(std::strerror(failure.error)) + ")";
  } else {
    out.problem = write && file_is_read_only(path) ? "is read-only" : "cannot be opened";
  }
  return out;
}

// The user and the consequence, for a line about a file that did not open:
// a file held right now needs no change of its owner, only a quieter moment.
std::string cannot_open(const std::string& path, const Opened& f, int16_t node,
                        const std::string& consequence) {
  std::string text = path + " " + f.problem;
  if (f.kind != FailureKind::held) {
    text += " for user " + check_user_name();
    if (node > 1) text += ", who must be able to read and write it on node " + std::to_string(node);
    text += ": " + consequence + ". " + advice_to_give(path, false);
  }
  return text;
}

// Gives a clause without full stop or advice, because callers set it in the middle of a sentence
// and add the loss and the advice themselves.
std::string what_to_do_for_missing_folder(const std::string& dir, const std::string& why) {
  return "user " + check_user_name() + " cannot make files in " + dir + " (" + why + ")";
}

// The cast matters where char is signed: a byte such as 0x81 would be negative there and pass as
// ASCII. An empty text counts as ASCII.
bool plain_ascii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Reads a text file's lines as a visit reads them (at most `chars` characters a read).
std::vector<std::string> read_lines(Stream& s, std::size_t chars, std::size_t most) {
  std::vector<std::string> lines;
  std::string line;
  // The count is tested before the read, so no line past `most` is taken. An empty line is kept as
  // an empty entry, which keeps line numbers and positions in step.
  while (lines.size() < most && s.read_line(line, chars)) {
    trim_line_end(line);
    lines.push_back(line);
  }
  return lines;
}

bool is_folder(const std::string& path) {
  FileInfo info;
  return file_calls().stat(path.c_str(), info) == 0 && info.directory;
}

bool exists(const std::string& path) {
  FileInfo info;
  return file_calls().stat(path.c_str(), info) == 0;
}

// Two paths to one file (a link, or another spelling of the folder).
bool same_file(const std::string& a, const std::string& b) {
  // Inode numbers repeat across devices, so both must match. An inode of 0 is taken as no
  // identity, or unrelated files that report 0 would count as one.
  FileInfo x, y;
  return file_calls().stat(a.c_str(), x) == 0 && file_calls().stat(b.c_str(), y) == 0 &&
         x.inode != 0 && x.device == y.device && x.inode == y.inode;
}

// Carries one run's findings from check to check: settings fills host_dir, have_host and news,
// info_file fills info_notes and have_info, and the later checks build on them. A check that
// cannot go on adds its line and returns, which lets the rest still run.
struct Checker {
  int16_t node;
  std::vector<CheckLine> lines;
  std::string host_dir;
  // Whether host_dir is worth using: set by settings, cleared again by host_folder when the path
  // is no folder.
  bool have_host = false;
  // The raw setting: 1 means on, and any other number counts as off.
  int16_t news = 0;
  std::string info_notes;  // INFO.<node> line 1, once read
  // Set once the INFO file has been read, even if it was empty; info_notes is then "" and converts
  // to 0.
  bool have_info = false;

  // ok and problem append in call order, which is the order of the printed lines. One problem line
  // is enough to turn the exit code to 1.
  void ok(const std::string& name, const std::string& text) { lines.push_back({name, true, text}); }
  void problem(const std::string& name, const std::string& text) {
    lines.push_back({name, false, text});
  }

  // Reports an overlong path itself, so a caller given nothing just returns and adds no second
  // line.
  std::optional<std::string> path_in(const std::string& dir, const std::string& name) {
    auto p = make_path(dir, name);
    if (!p)
      problem(name, dir + name +
                        " is longer than the 126 characters a path may have: the door takes it "
                        "for a missing file. Move the folder to a shorter path");
    return p;
  }

  void settings() {
    const std::string name = "KELPO.CFG";
    auto path = path_in(door.program_dir, name);
    if (!path) return;
    Opened f = open_as_visit(*path, false, node, "rt");
    if (f.missing()) {
      problem(name, *path +
                        " is missing: every visit ends with \"Error!\" (errorlevel 1). Run "
                        "KELPOCFG.EXE in " +
                        door.program_dir + " and choose (C)onfigure");
      return;
    }
    if (!f.stream) {
      problem(name, cannot_open(*path, f, node, "every visit ends with \"Error!\" (errorlevel 1)"));
      // Where it can at least be read, the host folder it names is checked on.
      auto plain = open_stream(*path, "rt");
      if (!plain) return;
      const KelpoCfg cfg = read_kelpo_cfg(*plain, kDoorCfgLineChars);
      host_dir = path_from_stored_text(cfg.host_dir, cfg.form);
      have_host = cfg.has_dir;
      news = cfg.news_enabled;
      return;
    }
    const KelpoCfg cfg = read_kelpo_cfg(*f.stream, kDoorCfgLineChars);
    f.stream.reset();
    if (!cfg.has_dir) {
      problem(name, *path +
                        " is empty: every visit ends with \"Error!\". Run KELPOCFG.EXE and "
                        "choose (C)onfigure");
      return;
    }
    // Returns with have_host still false, since a cut path would send the host checks to a wrong
    // folder.
    if (cfg.dir_cut) {
      problem(name, *path + ": the host folder is longer than the " +
                        std::to_string(kDoorCfgLineChars) +
                        " characters the door takes: every visit ends with \"Error!\" "
                        "(errorlevel 1). Move the host game to a shorter path");
      return;
    }
    host_dir = path_from_stored_text(cfg.host_dir, cfg.form);
    have_host = true;
    news = cfg.news_enabled;
    // Turns outside 1 to 4 count as 1, so 0 and 5 are both shown as "1 turn" while 4 stays 4.
    const int turns = cfg.turns_per_day < 1 || cfg.turns_per_day > 4 ? 1 : cfg.turns_per_day;
    ok(name, *path + std::string(node > 1 ? " (can be held)" : "") + ": host folder " + host_dir +
                 ", " + std::to_string(turns) + (turns == 1 ? " turn" : " turns") +
                 " a day, news " + (news == 1 ? "on" : "off"));
  }

  void host_folder() {
    const std::string name = "host folder";
    if (!is_folder(host_dir)) {
      problem(name, host_dir +
                        " (from KELPO.CFG) is no folder: run KELPOCFG.EXE, (C)onfigure, and give "
                        "DogWorld's folder");
      // Clearing the flag makes run_self_check pass over the files of this folder and end with the
      // "host files" line.
      have_host = false;
      return;
    }
    std::string why;
    // have_host is left true on this path, since the files in a folder without write access can
    // still be checked one by one.
    if (!folder_lets_user_write(host_dir, why)) {
      problem(name, what_to_do_for_missing_folder(host_dir, why) +
                        ": a player without a notes file yet cannot be given one, and the change "
                        "is lost. " +
                        advice_to_give(host_dir, true));
      return;
    }
    ok(name, host_dir);
  }

  void info_file() {
    const std::string name = node_file(NodeFile::info, node);
    auto path = path_in(host_dir, name);
    if (!path) return;
    Opened f = open_as_visit(*path, false, node, "rt");
    if (f.missing()) {
      problem(name, *path +
                        " is missing: DogWorld writes it when a player enters the module; "
                        "without it the door sees a player with no bones. To try the node by "
                        "hand, write one (KELPO.DOC names its lines)");
      return;
    }
    if (!f.stream) {
      problem(name, cannot_open(*path, f, node,
                                "the door then sees a player with no bones, and notes go nowhere"));
      return;
    }
    const std::vector<std::string> info = read_lines(*f.stream, 39, kInfoFleas);
    f.stream.reset();
    auto line = [&](int16_t n) {
      return n <= static_cast<int16_t>(info.size()) ? info[n - 1] : "";
    };
    // The lines were trimmed at their end but not at their start, so "1  " matches the mark and "
    // 1" does not.
    if (line(kInfoUserName) == "1") {
      problem(name, *path +
                        " line 5 is \"1\": DogWorld's mark that stops the door, which then "
                        "ends at once. DogWorld writes the player's name there for a visit");
      // Kept although the line is a problem, so that notes_file can still check the player's notes
      // file.
      info_notes = line(kInfoNotesNumber);
      have_info = true;
      return;
    }
    info_notes = line(kInfoNotesNumber);
    have_info = true;
    // The notes number is shown as converted, the way notes_file converts it, so the name shown
    // belongs to the file checked next: "12abc" gives 12.
    ok(name, *path + ": player " + line(kInfoUserName) + ", notes file NOTE." +
                 std::to_string(static_cast<int16_t>(decimal_to_long(info_notes))) + ", bones " +
                 line(kInfoBonesInPaw));
  }

  // A file a visit writes, made when it is missing (`made_when_missing`).
  void written_file(const std::string& name, const std::string& dir, bool made_when_missing,
                    const std::string& lost) {
    auto path = path_in(dir, name);
    if (!path) return;
    Opened f = open_as_visit(*path, true, node, "r+b");
    if (f.missing()) {
      if (!made_when_missing) {
        problem(name, *path + " is missing: above node 1 the door does not make it, so " + lost +
                          ". Make an empty one as user " + check_user_name() +
                          " (or let "
                          "DogWorld make it)");
        return;
      }
      std::string why;
      // A file that a visit would make depends on the folder, not on itself, so the folder's write
      // access decides between ok and problem.
      if (!folder_lets_user_write(dir, why)) {
        problem(name, *path + " is missing and " + what_to_do_for_missing_folder(dir, why) + ": " +
                          lost + ". " + advice_to_give(dir, true));
        return;
      }
      ok(name, *path + " is not there yet; the first visit that needs it makes it");
      return;
    }
    if (!f.stream) {
      problem(name, cannot_open(*path, f, node, lost));
      return;
    }
    const int64_t size = f.stream->size();
    f.stream.reset();
    // The remainder is what lies past the last whole record: with records of 41 bytes, a file of
    // 100 bytes holds two (82) and 18 bytes more. An empty file leaves 0 and passes.
    if (name == "KELPO.DAT" && size % static_cast<int64_t>(kDailyRecordSize) != 0) {
      problem(name, *path + " holds " + std::to_string(size) + " bytes, " +
                        std::to_string(size % static_cast<int64_t>(kDailyRecordSize)) +
                        " past its last whole 41-byte record (a write cut short, or a copy): the "
                        "next new player's record goes over them. Delete KELPO.DAT to start "
                        "the day's count afresh");
      return;
    }
    ok(name, *path + (node > 1 ? " (can be held)" : ""));
  }

  void notes_file() {
    if (!have_info) {
      problem("NOTE file", "not checked: " + node_file(NodeFile::info, node) +
                               " does not say which notes file is the player's");
      return;
    }
    const int16_t n = static_cast<int16_t>(decimal_to_long(info_notes));
    written_file(node_file(NodeFile::notes, n), host_dir, true,
                 "the player's changes cannot be recorded");
  }

  void news_file() {
    if (news != 1) {
      ok("DOG.NWS", "not used: news is off in KELPO.CFG");
      return;
    }
    written_file("DOG.NWS", host_dir, node <= 1, "every news item is lost");
  }

  // One question file: gives its lines (trailing line ends removed), or
  // nothing when it is missing or cannot be read.
  std::optional<std::vector<std::string>> question_file(const std::string& name,
                                                        const char* builtin) {
    auto path = path_in(door.program_dir, name);
    if (!path) return std::nullopt;
    Opened f = open_as_visit(*path, false, node, "rt");
    if (f.missing()) {
      ok(name, "not there: the built-in " + std::string(builtin) + " are used");
      return std::nullopt;
    }
    if (!f.stream) {
      problem(name, cannot_open(*path, f, node,
                                "the built-in " + std::string(builtin) + " are used instead"));
      return std::nullopt;
    }
    // One byte more than the limit is asked for, because a full buffer shows that the file goes
    // on: exactly kQuestionFileBytes bytes are still the whole file, one more sets whole to false
    // and is cut off again.
    std::string bytes(kQuestionFileBytes + 1, '\0');
    bytes.resize(f.stream->read(bytes.data(), bytes.size()));
    f.stream.reset();
    const bool whole = bytes.size() <= kQuestionFileBytes;
    if (!whole) bytes.resize(kQuestionFileBytes);
    const QuestionText t = decode_question_file(bytes, whole);
    if (t.fault != QuestionFault::none) {
      problem(name, *path + " " + question_fault_text(t) + ": the built-in " + builtin +
                        " are used instead. To use it, " + kQuestionFileSaveAdvice);
      return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t pos = 0;
    std::string line;
    // The limit is longer than the whole text, so lines come back uncut and their real length can
    // be measured; bank_entry reads the same text in pieces of at most 69 characters.
    while (next_question_line(t.text, pos, line, t.text.size() + 1)) {
      trim_line_end(line);
      lines.push_back(line);
    }
    std::vector<std::string> faults;
    if (t.unmapped > 0)
      faults.push_back(std::to_string(t.unmapped) +
                       " letters have no code page 437 form and show as \"?\": use letters "
                       "code page 437 has");
    for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(kBankSize); ++i) {
      if (lines[i].size() > 68) {
        faults.push_back("line " + std::to_string(i + 1) + " has " +
                         std::to_string(lines[i].size()) +
                         " characters, more than 68: the rest counts as the next line and every "
                         "later entry moves down; shorten it");
        break;
      }
    }
    const std::string set =
        t.encoding == QuestionEncoding::cp437
            ? (t.utf8_by_chance ? "code page 437 (its bytes would also read as UTF-8, but then as "
                                  "letters code page 437 lacks)"
                                : "code page 437")
        : plain_ascii(t.text) && !t.had_bom ? "plain ASCII"
                                            : "UTF-8";
    const std::string what = std::to_string(lines.size()) +
                             (lines.size() == 1 ? " line" : " lines") + ", " + set +
                             (t.had_bom ? " (its byte-order mark is dropped)" : "") +
                             (lines.size() > static_cast<std::size_t>(kBankSize)
                                  ? " (lines after the 25th are never used)"
                                  : "");
    if (faults.empty()) {
      ok(name, *path + ": " + what);
    } else {
      std::string text = *path + ": " + what + "; ";
      for (std::size_t i = 0; i < faults.size(); ++i) text += (i ? "; " : "") + faults[i];
      problem(name, text);
    }
    // Returned even with faults listed, since bank_entry still uses the file and question_bank has
    // to count its lines.
    return lines;
  }

  void question_bank() {
    auto q = question_file("QUESTION.DAT", "questions");
    auto a = question_file("ANSWER.DAT", "answers");
    if (!q && !a) {
      ok("question bank", "the built-in 25 questions with their answers");
      return;
    }
    // A file that gave nothing counts as 0 and a longer one as 25, so files of 26 and 30 lines
    // agree.
    auto count = [](const std::optional<std::vector<std::string>>& f) {
      return f ? std::min<std::size_t>(f->size(), static_cast<std::size_t>(kBankSize)) : 0;
    };
    const std::size_t nq = count(q), na = count(a);
    if (nq != na) {
      // The shorter file runs out after min(nq, na) lines: with 10 questions and 7 answers,
      // entries 8 to 10 are mixed; with 10 and 9, from equals to and the singular wording is
      // chosen.
      const std::size_t from = std::min(nq, na) + 1, to = std::max(nq, na);
      problem("question bank",
              "QUESTION.DAT gives " + std::to_string(nq) + " questions and ANSWER.DAT " +
                  std::to_string(na) + " answers: " +
                  (from == to ? "entry " + std::to_string(from) + " pairs"
                              : "entries " + std::to_string(from) + " to " + std::to_string(to) +
                                    " pair") +
                  " a line of one file with the built-in text of the other. Give both files "
                  "the same number of lines");
      return;
    }
    ok("question bank", std::to_string(nq) + " questions of the sysop's, each with its answer");
  }

  void node_config(KitConfig& cfg) {
    const std::string name = node_file(NodeFile::node_config, node);
    auto path = path_in(host_dir, name);
    if (!path) return;
    if (!exists(*path) || !read_kit_config(*path, cfg)) {
      problem(name, *path + " is missing or cannot be read by user " + check_user_name() +
                        ": the door cannot start on this node. Write it (KELPO.DOC, section 6) "
                        "with BBSDir naming the node's drop file folder");
      return;
    }
    std::vector<std::string> faults;
    if (!cfg.refused.empty())
      faults.push_back(cfg.refused + "; every visit ends with errorlevel 2");
    if (!cfg.unknown_keywords.empty()) {
      std::string words;
      for (const auto& w : cfg.unknown_keywords) words += (words.empty() ? "" : ", ") + w;
      faults.push_back("unknown keywords (ignored; misspelt?): " + words);
    }
    if (cfg.bbs_dir.empty() && cfg.refused.empty()) {
      faults.push_back(
          "no BBSDir: the drop file is looked for only in the current folder; add \"BBSDir "
          "<the node's drop file folder>\"");
    } else if (!is_folder(cfg.bbs_dir)) {
      faults.push_back("BBSDir " + cfg.bbs_dir + " is no folder");
    }
    if (faults.empty()) {
      ok(name, *path + ": BBSDir " + cfg.bbs_dir);
    } else {
      std::string text = *path + ": ";
      for (std::size_t i = 0; i < faults.size(); ++i) text += (i ? "; " : "") + faults[i];
      problem(name, text);
    }
  }

  // The log a visit on the node keeps (LogFileName, or KELPO.LOG beside the
  // program): opened for appending, made when missing.
  void log_file(const KitConfig& cfg) {
    const std::string name = "log";
    if (cfg.disable_logging) {
      ok(name, "off (DisableLogging)");
      return;
    }
    const std::string path = cfg.log_file_name.empty() ? log_default_name() : cfg.log_file_name;
    const std::string lost = "the node's events (and its failures) go unrecorded";
    if (exists(path)) {
      const std::string why = refusal_reason(path, true);
      if (!why.empty()) {
        problem(name, path + " " + why + " for user " + check_user_name() + ": " + lost + ". " +
                          advice_to_give(path, false));
        return;
      }
      ok(name, path);
      return;
    }
    // Either slash may end the folder part, and it stays in the result: "logs/a.log" gives
    // "logs/". A bare file name gives ".", the current folder.
    const std::size_t cut = path.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? "." : path.substr(0, cut + 1);
    std::string why;
    if (!folder_lets_user_write(dir, why)) {
      problem(name, path + " is missing and " + what_to_do_for_missing_folder(dir, why) + ": " +
                        lost + ". " + advice_to_give(dir, true));
      return;
    }
    ok(name, path + " is not there yet; the first event makes it");
  }

  void drop_file(const KitConfig& cfg) {
    const std::string name = "drop file";
    DropInfo info;
    std::string error;
    FailureKind kind = FailureKind::none;
    if (!read_drop_file(cfg.bbs_dir, cfg.custom_drop_found ? &cfg.custom_drop : nullptr, node, info,
                        error, &kind)) {
      // No drop file is the normal state between calls, so it is ok; other failures would end the
      // visit and are problems.
      if (kind == FailureKind::missing) {
        ok(name, "none there now (the BBS writes one when a caller opens the door)");
      } else {
        problem(name, error + ": the visit would end with errorlevel 2");
      }
      return;
    }
    // The folder is tested besides the file just read, because writing the time back needs files
    // to be made there.
    if (info.written_back) {
      const std::string dir = folder_of(info.path);
      std::string why;
      if (!folder_lets_user_write(dir, why)) {
        problem(name, info.path + " reads, but " + what_to_do_for_missing_folder(dir, why) +
                          ": the caller's time left cannot be written back for the BBS. " +
                          advice_to_give(dir, true));
        return;
      }
    }
    ok(name, info.format + " " + info.path + ": caller " + info.user_name + ", " +
                 std::to_string(info.time_left_minutes) + " minutes left");
  }

  void module_menu() {
    const std::string name = "3RDPARTY.MNU";
    auto path = path_in(host_dir, name);
    if (!path) return;
    auto f = open_stream(*path, "rt");
    if (!f) {
      problem(name, *path +
                        " is missing or cannot be read: DogWorld shows no entry for the "
                        "module. Run KELPOCFG.EXE and choose (I)nstall");
      return;
    }
    const std::string self = door.program_dir + "KELPO.EXE";
    std::vector<std::string> others;
    std::string line;
    bool found = false;
    while (f->read_line(line, 509)) {
      trim_line_end(line);
      if (line.find("KELPO.EXE") == std::string::npos) continue;
      // The program is what stands before the first " /": "C:\K\KELPO.EXE /N" gives
      // "C:\K\KELPO.EXE". Without one, find gives npos and the whole line is kept.
      const std::string program = line.substr(0, line.find(" /"));
      // The spelling is compared first, so an equal path counts even when the file cannot be
      // looked at; same_file then catches links and other spellings.
      if (program == self || same_file(program, self)) {
        found = true;
      } else {
        others.push_back(program);
      }
    }
    if (found) {
      ok(name, *path + " names " + self);
    } else if (!others.empty()) {
      problem(name, *path + " names another KELPO.EXE (" + others.front() + "), not " + self +
                        ": run this copy's KELPOCFG.EXE, (U)ninstall, then (I)nstall");
    } else {
      problem(name, *path + " does not name " + self + ": run KELPOCFG.EXE and choose (I)nstall");
    }
  }
};

}  // namespace

// Starts at 1 to skip the program's name and takes the switch at any place and in any letter case;
// it must be the whole argument, so "/checks" does not count.
bool self_check_requested(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && upper_ascii(std::string_view(argv[i])) == "/CHECK") return true;
  return false;
}

std::vector<CheckLine> run_self_check() {
  const int16_t node = shared_node();
  // The values go in by position, so they must follow the order of Checker's fields: node, lines,
  // host_dir, have_host, news, info_notes, have_info.
  Checker c{node, {}, {}, false, 0, {}, false};
  c.settings();
  if (c.have_host) c.host_folder();
  // Asked again because host_folder may have cleared it. info_file has to come before notes_file,
  // which needs the notes number.
  if (c.have_host) {
    c.info_file();
    c.notes_file();
    c.news_file();
  }
  // KELPO.DAT and the question files lie in the program folder, so these checks run without a host
  // folder too.
  c.written_file("KELPO.DAT", door.program_dir, true, "no player's turns are counted");
  c.question_bank();
  // On node 0 no node configuration is checked, and the log and drop file are left out with it,
  // because their places come from cfg.
  if (c.have_host && node > 0) {
    KitConfig cfg;
    c.node_config(cfg);
    if (cfg.read) {
      c.log_file(cfg);
      c.drop_file(cfg);
    }
  }
  if (c.have_host) c.module_menu();
  if (!c.have_host) c.problem("host files", "not checked: KELPO.CFG names no usable host folder");
  return c.lines;
}

std::string format_check_lines(const std::vector<CheckLine>& lines) {
  std::string out;
  for (const CheckLine& l : lines)
    out += l.name + (l.ok ? ": ok, " : ": PROBLEM: ") + l.text + "\n";
  return out;
}

// An empty list gives 0, like a list without a problem.
int self_check_exit_code(const std::vector<CheckLine>& lines) {
  for (const CheckLine& l : lines)
    if (!l.ok) return 1;
  return 0;
}
