// Whole-file replace through a temporary file and a move, the steps every
// system shares in their order; see atomic_replace.h.
#include "platform/atomic_replace.h"

#include <errno.h>

#include <cstdint>

namespace {

ReplaceResult failed(FileReplace& r, ReplaceStatus status, int error) {
  if (r.result.ok()) r.result = {status, error};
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

FileReplace::~FileReplace() {
  if (out) {
    out.reset();
    replace_remove(temp_path);
  }
}

ReplaceResult begin_replace(FileReplace& r, const std::string& path,
                            const ReplaceOptions& options) {
  r.path = path;
  r.result = {};
  int fd = -1;
  int error = 0;
  if (!options.temp_path.empty()) {
    r.temp_path = options.temp_path;
    replace_remove(r.temp_path);  // a left-over; what cannot go makes the open fail
    error = replace_open_temp(r.temp_path, options.new_file_mode, fd);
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
  r.out.reset();
  if (const int e = replace_move(r.temp_path, r.path); e != 0) {
    replace_remove(r.temp_path);
    return failed(r, ReplaceStatus::rename, e);
  }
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

FileFailure replace_failure(const std::string& path, const ReplaceResult& result) {
  FileFailure f;
  const char* step = result.status == ReplaceStatus::no_temp ? "create temporary file"
                     : result.status == ReplaceStatus::write ? "write"
                                                             : "rename";
  if (!result.ok()) note_failure(&f, path, step, result.error ? result.error : EIO);
  return f;
}
