// Whole-file replace through a temporary file and a move, the steps every
// system shares in their order; see atomic_replace.h.
#include "platform/atomic_replace.h"

#include <errno.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/file_calls.h"
#include "platform/shared_open.h"

namespace {

ReplaceResult failed(FileReplace& r, ReplaceStatus status, int error) {
  if (r.result.ok()) {
    r.result.status = status;
    note_failure(&r.result.failure, r.path, replace_step_words(status), error ? error : EIO);
  }
  return r.result;
}

// Six characters of a name that no other replace is likely to be using now.
std::string random_suffix() {
  static uint64_t counter = 0;  // only ever makes names differ; no state beyond that
  uint64_t x = replace_name_seed() ^ (++counter * 0x9E3779B97F4A7C15ull);
  const std::string_view chars = replace_name_chars();
  std::string s;
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    s.push_back(chars[x % chars.size()]);
  }
  return s;
}

}  // namespace

namespace {

// The temporary file goes while it is still held where the system lets an
// open file be removed, so that no other run takes its name for a left-over
// in between.
void drop_temp(FileReplace& r) {
  if (replace_moves_open_files()) {
    replace_remove(r.temp_path);
    r.out.reset();
  } else {
    r.out.reset();
    replace_remove(r.temp_path);
  }
}

// A temporary file of a fixed name, made new and held by this run for as long
// as it lives, so that another run (another sysop's KELPOCFG) can tell it from
// a left-over: one that nobody holds is a left-over and goes, under a hold of
// its own, so that no run removes a file that another has just made; one that
// another run holds is waited for, as a held shared file is. Gives 0 with
// `fd` set, or the errno value of the failure (EAGAIN: still held at the end
// of the wait).
int take_lock(int fd) {
  int r;
  do {
    r = file_calls().lock(fd, false);
  } while (retry_file_call(r));
  return r;
}

int error_now() {
  return errno ? errno : EIO;
}

int open_held_temp(const std::string& temp_path, unsigned mode, int& fd) {
  FileCalls& calls = file_calls();
  Clock& clock = the_clock();
  const int64_t start = clock.millis();
  for (;;) {
    int error = replace_open_temp(temp_path, mode, fd);
    if (error == 0) {
      int named = -1;
      if (take_lock(fd) == 0) {
        named = names_open_file(temp_path, fd);
        if (named == 1) return 0;
        if (named == 0) {
          calls.close(fd);  // taken away by a run that found it unheld: made anew
          fd = -1;
          continue;
        }
      }
      const int e = error_now();
      if (named == -1 && (e == EAGAIN || e == EACCES)) {
        // Another run is looking at it as a left-over and removes it.
        calls.close(fd);
        fd = -1;
      } else {
        // This run's own new file, which it cannot hold: it goes again.
        if (replace_moves_open_files()) replace_remove(temp_path);
        calls.close(fd);
        if (!replace_moves_open_files()) replace_remove(temp_path);
        fd = -1;
        return e;
      }
    } else if (error != EEXIST) {
      return error;
    } else {
      int other = -1;
      error = replace_open_left_over(temp_path, other);
      if (error == ENOENT) continue;  // gone in the meantime: made anew at once
      if (error == ELOOP || error == EINVAL || error == EISDIR || error == ENXIO) {
        // No file of a run (a link, a FIFO...): removed where it can be; the
        // name stays taken where it cannot (a directory).
        if (replace_remove(temp_path) != 0) return EEXIST;
        continue;
      }
      if (error != 0) return error;
      if (take_lock(other) == 0) {
        // Nobody's: a left-over of a run that ended, removed while this run
        // holds it (unless a rename has taken it away already).
        const int named = names_open_file(temp_path, other);
        error = named < 0 ? error_now() : 0;
        if (named == 1 && replace_moves_open_files()) error = replace_remove(temp_path);
        calls.close(other);
        // Where an open file cannot be removed, it goes once it is let go.
        if (named == 1 && !replace_moves_open_files()) error = replace_remove(temp_path);
        if (error != 0) return error;
        continue;
      }
      const int e = error_now();
      calls.close(other);
      if (e != EAGAIN && e != EACCES) return e;
    }
    // Another run's file: it goes once that run has moved it into place, a
    // matter of milliseconds, so a look every 10 ms finds it gone soon enough
    // and keeps a long wait to a few thousand looks.
    if (clock.millis() - start >= lock_wait_ms) return EAGAIN;
    clock.sleep_ms(10);
  }
}

}  // namespace

ReplaceResult begin_replace(FileReplace& r, const std::string& path,
                            const ReplaceOptions& options) {
  r.path = path;
  r.result = {};
  int fd = -1;
  int error = 0;
  if (!options.temp_path.empty()) {
    r.temp_path = options.temp_path;
    error = open_held_temp(r.temp_path, options.new_file_mode, fd);
  } else {
    for (int tries = 0; tries < 100; ++tries) {
      r.temp_path = path + "." + random_suffix();
      error = replace_open_temp(r.temp_path, options.new_file_mode, fd);
      if (error != EEXIST) break;
    }
  }
  if (error != 0) return failed(r, ReplaceStatus::no_temp, error);
  StreamMode mode;
  mode.write = true;
  mode.text = false;
  r.out = std::make_unique<Stream>(fd, mode);
  replace_keep_permissions(path, fd);
  return r.result;
}

ReplaceResult replace_write(FileReplace& r, std::string_view bytes) {
  if (!r.result.ok() || !r.out) return r.result;
  errno = 0;
  if (r.out->write(bytes.data(), bytes.size()) != bytes.size()) {
    return failed(r, ReplaceStatus::write, errno ? errno : EIO);
  }
  return r.result;
}

ReplaceResult finish_replace(FileReplace& r) {
  if (!r.result.ok() || !r.out) return r.result;
  if (const int e = replace_sync(r.out->fd()); e != 0) return failed(r, ReplaceStatus::write, e);
  // The hold on the temporary file lasts until it has taken the file's
  // place, where the system lets an open file be moved.
  if (!replace_moves_open_files()) r.out.reset();
  if (const int e = replace_move(r.temp_path, r.path); e != 0) {
    drop_temp(r);
    return failed(r, ReplaceStatus::rename, e);
  }
  r.out.reset();
  replace_sync_directory(r.path);
  return r.result;
}

ReplaceResult replace_file(const std::string& path, std::string_view bytes,
                           const ReplaceOptions& options) {
  FileReplace r;
  begin_replace(r, path, options);
  replace_write(r, bytes);
  return finish_replace(r);
}

const char* replace_step_words(ReplaceStatus status) {
  switch (status) {
    case ReplaceStatus::ok:
      return "";
    case ReplaceStatus::no_temp:
      return "making the temporary file beside it";
    case ReplaceStatus::write:
      return "writing the temporary file";
    case ReplaceStatus::rename:
      return "renaming the temporary file over it";
  }
  return "replacing it";
}

FileReplace::~FileReplace() {
  if (out) drop_temp(*this);
}
