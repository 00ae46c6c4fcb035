// The host info file; see info.h.
#include "door/info.h"

#include "common/text.h"
#include "door/file_log.h"
#include "door/node_files.h"
#include "door/state.h"
#include "platform/shared_open.h"

namespace {

// Gives false when the file cannot be read.
bool read_info_line(int16_t n, std::string& out) {
  std::string path;
  auto f = open_shared_logged(door.host_dir, node_file(NodeFile::info, shared_node()), "rt", path);
  if (!f) return false;
  std::string buffer;                                    // an empty file gives an empty text
  for (int i = 0; i < n; ++i) f->read_line(buffer, 39);  // past the end it keeps the last line
  // A NUL ends the text, as it does in the line's fixed-size buffer: the dog's
  // and the user's names are never kept longer than the field that holds them.
  buffer.resize(text_before_nul(buffer).size());
  trim_line_end(buffer);
  close_shared(f);
  out = buffer;
  return true;
}

}  // namespace

std::string read_info_text(int16_t line) {
  std::string text;
  return read_info_line(line, text) ? text : std::string("0");
}

int16_t read_info_int(int16_t line) {
  std::string text;
  return read_info_line(line, text) ? decimal_to_int(text) : 0;
}

int32_t read_info_long(int16_t line) {
  std::string text;
  return read_info_line(line, text) ? decimal_to_long(text) : 0;
}

int32_t level_times(int16_t factor) {
  const int64_t product = static_cast<int64_t>(read_info_long(kInfoLevel)) * factor;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product)));
}

int32_t test_fee() {
  return level_times(kBonesPerLevel);
}
