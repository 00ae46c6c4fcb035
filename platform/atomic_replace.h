// Replacing a whole file so that a reader, a crash or a full disk never meets a
// half-written one: the new contents go into a temporary file beside it, which
// is flushed to the disk, given the old file's owner, group and permission
// bits (the owner where the system lets this user give a file away, as it
// lets root) and renamed over it; then the directory is flushed, so that the rename itself lasts.
//
// Contract: every call gives a ReplaceResult. `status` is ReplaceStatus::ok on
// success; otherwise it names the step that failed and `failure` says it as
// every other file failure is said: the file being replaced, the step in
// words, the errno value of the system call that failed there and its kind. Whatever fails, the
// file being replaced is left exactly as it was and the temporary file is removed.
//
// The temporary file is always made new (O_CREAT | O_EXCL | O_NOFOLLOW): a file
// or a link already standing at its name is never written through. Every
// system call of the module goes through the file seam (file_calls.h), so a
// test's failing disk reaches each step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_failure.h"
#include "platform/stream.h"

enum class ReplaceStatus {
  ok,
  no_temp,  // the temporary file could not be made (a directory that takes no new file)
  write,    // writing or flushing the new contents failed (a full disk, an I/O error)
  rename,   // the temporary file could not take the file's place
};

struct ReplaceResult {
  ReplaceStatus status = ReplaceStatus::ok;
  FileFailure failure;  // none on success
  bool ok() const { return status == ReplaceStatus::ok; }
};

struct ReplaceOptions {
  // Where the temporary file goes: a path in the file's own directory (a
  // rename does not cross file systems). The run holds the file it makes
  // there until it has taken the file's place, so that another run using the
  // same name waits for it (up to 20 seconds; then no_temp, held)
  // instead of taking it for a left-over; a file there that no run holds is
  // a left-over of an earlier run and is removed first. Empty: the file's own
  // path and a random suffix.
  std::string_view temp_path;
  // The permission bits (before the umask) for a file that does not exist yet;
  // an existing file's bits are always kept.
  unsigned new_file_mode = 0666;
};

// A replace under way: made by begin_replace, fed by replace_write and ended
// by finish_replace. One dropped before it is finished removes its temporary
// file and leaves the old file as it was.
struct FileReplace {
  std::string path;       // the file being replaced
  std::string temp_path;  // the temporary file beside it
  std::unique_ptr<Stream> out;
  ReplaceResult result;  // the first failure, kept by every later call
  FileReplace() = default;
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;
  ~FileReplace();
};

ReplaceResult begin_replace(FileReplace& r, const std::string& path,
                            const ReplaceOptions& options = {});
// Appends bytes as they are (a text file's CR LF come from dos_text).
ReplaceResult replace_write(FileReplace& r, std::string_view bytes);
// Flushes the new contents, renames them over the file and flushes the
// directory. A directory that cannot be flushed does not undo a rename that
// has been made: the replace counts as done.
ReplaceResult finish_replace(FileReplace& r);

// The three steps in one call, for contents that are already whole.
ReplaceResult replace_file(const std::string& path, std::string_view bytes,
                           const ReplaceOptions& options = {});

// A failed step in words, as a failure's step: "making the temporary file
// beside it", "writing the temporary file", "renaming the temporary file over it".
const char* replace_step_words(ReplaceStatus status);

// ---- The system's part (atomic_replace_posix.cc, atomic_replace_win32.cc) --
// Each step gives 0 on success or the errno value of its failed call.
//
// Makes the temporary file new (never through a name that already stands)
// with the permission bits `mode`; its descriptor goes to `fd`.
int replace_open_temp(const std::string& path, unsigned mode, int& fd);
// The old file's owner, group and permissions go to the temporary file, where
// the system keeps any; failing that only they are lost.
int replace_keep_permissions(const std::string& path, int fd);
// Flushes the temporary file's contents to the disk.
int replace_sync(int fd);
// Moves the temporary file over the file.
int replace_move(const std::string& from, const std::string& to);
// Flushes the directory of `path`, so that the move lasts; where the system
// does that with the move itself, does nothing.
int replace_sync_directory(const std::string& path);
int replace_remove(const std::string& path);
// Opens a temporary file that stands already, for a look at its hold: for
// reading and writing, never through a link, only an ordinary file.
int replace_open_left_over(const std::string& path, int& fd);
// True where an open file can be moved and removed (POSIX); false where the
// descriptor must be closed first (Windows).
bool replace_moves_open_files();
// What makes each temporary name differ: the time and the process.
uint64_t replace_name_seed();
// The characters a temporary name may be made of.
std::string_view replace_name_chars();
