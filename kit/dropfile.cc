// Finding the caller's drop file and writing it back at exit; the single
// formats are read in dropfile_text.cc and dropfile_exitinfo.cc.
#include "kit/dropfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/text.h"
#include "kit/dropfile_formats.h"
#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/stream.h"

namespace {

std::string join_dir(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  std::string d = dir;
  while (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  return d + "/" + name;
}

bool is_regular(const std::string& path) {
  FileInfo info;
  return file_calls().stat(path.c_str(), info) == 0 && info.regular;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  return true;
}

// One format's reader: the file at `path`, found in `dir` under `name`, into
// `out`; on failure the message and its kind.
using DropReader = bool (*)(const std::string& dir, const std::string& path,
                            const std::string& name, int node, DropInfo& out, std::string& error,
                            FailureKind& kind);

template <bool (*read)(DropLines&, int, DropInfo&)>
bool read_text_format(const std::string&, const std::string& path, const std::string& name,
                      int node, DropInfo& out, std::string& error, FailureKind& kind) {
  DropLines f;
  // Enough lines for the longest layout; lines after it are never needed.
  if (!f.load(path, name, 64, error)) {
    kind = f.kind;
    return false;
  }
  if (read(f, node, out)) return true;
  kind = FailureKind::malformed;
  return false;
}

bool read_exitinfo_format(const std::string& dir, const std::string& path, const std::string&,
                          int node, DropInfo& out, std::string& error, FailureKind& kind) {
  return read_exitinfo_bbs(path, find_file_any_case(dir, "DORINFO1.DEF"), node, out, error, &kind);
}

// Every drop file format the kit reads, in the order the search tries them:
// as the message lists it, the file names it is looked for under on a node
// (in their order), its reader, and whether the BBS reads it back after the
// door (see dropfile.h).
struct DropFormat {
  const char* listed;
  std::vector<std::string> (*names)(int node);
  DropReader read;
  bool written_back;
};

const DropFormat kDropFormats[] = {
    {"DOOR32.SYS", [](int) { return std::vector<std::string>{"DOOR32.SYS"}; },
     read_text_format<read_door32_sys>, false},
    {"DOOR.SYS", [](int) { return std::vector<std::string>{"DOOR.SYS"}; },
     read_text_format<read_door_sys>, true},
    // Before DORINFOn.DEF: RA writes both, and this one says more.
    {"EXITINFO.BBS", [](int) { return std::vector<std::string>{"EXITINFO.BBS"}; },
     read_exitinfo_format, false},
    {"DORINFOn.DEF", dorinfo_names, read_text_format<read_dorinfo>, false},
    {"CHAIN.TXT", [](int) { return std::vector<std::string>{"CHAIN.TXT"}; },
     read_text_format<read_chain_txt>, false},
    {"SFDOORS.DAT",
     [](int) {
       return std::vector<std::string>{"SFDOORS.DAT", "SFMAIN.DAT", "SFFILE.DAT", "SFMESS.DAT",
                                       "SFSYSOP.DAT"};
     },
     read_text_format<read_sfdoors_dat>, false},
    {"CALLINFO.BBS", [](int) { return std::vector<std::string>{"CALLINFO.BBS"}; },
     read_text_format<read_callinfo_bbs>, false},
};

// The lines of a file with their own line ends, so that a rewrite keeps them.
std::vector<std::string> split_keeping_ends(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t nl = bytes.find('\n', at);
    std::size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
    lines.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Replaces a line's text, keeping its line end (CR LF, LF or none).
void replace_text(std::string& line, const std::string& text) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  line = text + line.substr(end);
}

// A step that failed; one that failed without a system error (a read cut
// short) met a file that is not the one read.
bool failed(const DropInfo& info, FileFailure& why, const char* step, int error) {
  note_failure(&why, info.path, step, error,
               error == 0 ? FailureKind::malformed : FailureKind::none);
  return false;
}

// The file is no longer the drop file the kit read.
bool changed(const DropInfo& info, FileFailure& why) {
  note_failure(&why, info.path, "reading it (no longer the drop file read)", 0,
               FailureKind::malformed);
  return false;
}

bool write_back_door_sys(const DropInfo& info, int minutes_left, FileFailure& why) {
  auto in = open_stream(info.path, "rb");
  if (!in) return failed(info, why, "reading it", errno);
  const int64_t size = in->size();
  if (size < 0) return failed(info, why, "reading it", errno);
  if (size > 1 << 20) return changed(info, why);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  errno = 0;
  if (in->read(bytes.data(), bytes.size()) != bytes.size())
    return failed(info, why, "reading it", errno);
  in.reset();
  std::vector<std::string> lines = split_keeping_ends(bytes);
  if (lines.size() < 19) return changed(info, why);
  const int minutes = std::clamp(minutes_left, 0, 32767);
  const int seconds = std::min(minutes * 60, 32767);
  replace_text(lines[17], std::to_string(seconds));
  replace_text(lines[18], std::to_string(minutes));
  std::string out;
  for (const auto& l : lines) out += l;
  if (out == bytes) return true;
  const ReplaceResult r = replace_file(info.path, out);
  if (!r.ok()) why = r.failure;
  return r.ok();
}

}  // namespace

std::string whole_path_here(const std::string& path) {
  std::string here;
  if (file_calls().current_folder(here) != 0 || here.empty()) return path;
  return whole_path(path, here);
}

std::string find_file_any_case(const std::string& dir, const std::string& name) {
  if (name.empty()) return "";
  if (name.find_first_of("/\\") != std::string::npos)
    return is_regular(join_dir(dir, name)) ? join_dir(dir, name) : "";
  // Every spelling is looked at, the exact one too: a BBS writes the file of
  // this call afresh, while another spelling beside it may be a left-over of
  // an earlier program or a sample copied in. The newest is this call's.
  std::vector<std::string> entries;
  if (file_calls().list_folder(dir.c_str(), entries) != 0) entries.clear();
  std::string best;
  int64_t best_time = 0;
  for (const std::string& entry : entries) {
    if (!same_ignoring_case(entry, name)) continue;
    const std::string path = join_dir(dir, entry);
    FileInfo info;
    if (file_calls().stat(path.c_str(), info) != 0 || !info.regular) continue;
    const int64_t time = info.modified_ns;
    // Of files as new as each other, the exact name, then the first in name order.
    const bool better = best.empty() || time > best_time ||
                        (time == best_time && best != name && (entry == name || entry < best));
    if (better) {
      best = entry;
      best_time = time;
    }
  }
  if (!best.empty()) return join_dir(dir, best);
  // A folder that may be searched but not listed still gives the exact name.
  return is_regular(join_dir(dir, name)) ? join_dir(dir, name) : "";
}

bool read_drop_file(const std::string& bbs_dir, const DropInfo* custom_drop, int node,
                    DropInfo& out, std::string& error, FailureKind* kind) {
  FailureKind ignored;
  FailureKind& why = kind ? *kind : ignored;
  why = FailureKind::none;
  error.clear();
  if (custom_drop) {
    out = *custom_drop;
    return true;
  }
  std::vector<std::string> dirs;
  if (!bbs_dir.empty()) dirs.push_back(bbs_dir);
  dirs.push_back("");
  for (const auto& dir : dirs) {
    for (const DropFormat& format : kDropFormats) {
      for (const std::string& name : format.names(node)) {
        const std::string found = find_file_any_case(dir, name);
        if (found.empty()) continue;
        DropInfo d;
        d.format = name;
        // A whole path names the file plainly in messages and still finds it
        // at exit whatever the current directory is then.
        d.path = whole_path_here(found);
        d.written_back = format.written_back;
        if (!format.read(dir, d.path, name, node, d, error, why)) return false;
        out = std::move(d);
        return true;
      }
    }
  }
  std::string names;
  for (const DropFormat& format : kDropFormats) {
    if (!names.empty()) names += ", ";
    names += format.listed;
  }
  why = FailureKind::missing;
  error = "no drop file found in " +
          (bbs_dir.empty() ? std::string("the current directory")
                           : bbs_dir + " or the current directory") +
          " (looked for " + names + ")";
  return false;
}

bool write_back_drop_file(const DropInfo& info, int minutes_left, FileFailure* why) {
  FileFailure ignored;
  if (info.written_back && !info.path.empty())
    return write_back_door_sys(info, minutes_left, why ? *why : ignored);
  return true;  // the other formats are not read back by the BBS
}
