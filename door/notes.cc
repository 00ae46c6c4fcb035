// The notes file: 715-byte records appended whole to the player's NOTE.<n>;
// see notes.h.
#include "door/notes.h"

#include <errno.h>

#include "common/text.h"
#include "door/file_log.h"
#include "door/info.h"
#include "door/node_files.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/shared_open.h"

namespace {

// The heading and its separator share a 164-byte text; a heading longer than
// what leaves room for the whole separator is cut, so that the separator that
// the host's reader looks for always stands complete.
constexpr std::size_t kHeadingWork = 163;

}  // namespace

std::array<uint8_t, kNoteSize> encode_note(const std::string& heading, const std::string& body,
                                           const std::string& code1, const std::string& code2,
                                           const std::string& code3) {
  // The host shows a note's texts to the player on a screen of its own: no
  // control byte from a name goes along (without_controls).
  std::string head = without_controls(heading);
  trim_line_end(head);
  head = first_chars(head, kHeadingWork - kNoteSeparator.size());
  head += kNoteSeparator;
  trim_line_end(head);

  std::array<uint8_t, kNoteSize> record{};
  put_le16(record.data(), 0);
  put_field(record.data() + kNoteHeading, kNoteHeadingSize, head);
  put_field(record.data() + kNoteBody, kNoteBodySize, without_controls(body));
  put_field(record.data() + kNoteCode1, kNoteCodeSize, without_controls(code1));
  put_field(record.data() + kNoteCode2, kNoteCodeSize, without_controls(code2));
  put_field(record.data() + kNoteCode3, kNoteCodeSize, without_controls(code3));
  return record;
}

bool send_note(const std::string& heading, const std::string& body, const std::string& code1,
               const std::string& code2, const std::string& code3) {
  const int16_t n = static_cast<int16_t>(read_info_long(kInfoNotesNumber));
  const std::string name = node_file(NodeFile::notes, n);
  const auto record = encode_note(heading, body, code1, code2, code3);

  auto path = make_path(door.host_dir, name);
  std::unique_ptr<Stream> file;
  FileFailure why;
  if (path) file = open_shared_append(*path, "ab", &why);
  if (!path) log_file_step_failure(door.host_dir + name, "path", ENAMETOOLONG);
  log_file_failure(why);
  if (!file) {
    std::string shown = path ? *path : door.host_dir + name;
    kit_printf("Can't open file: %s.", shown.c_str());
    kit_show(kNoteNotRecorded);
    return false;
  }
  const int64_t before = file->size();
  const bool whole = file->seek(0, 2) && file->write(record.data(), record.size()) == record.size();
  if (!whole) log_file_step_failure(*path, "write", errno);
  if (!whole && before >= 0) {
    // Disk full or an I/O error: the host must never meet a torn record.
    file->truncate(before);
  }
  close_shared(file);
  if (!whole) kit_show(kNoteNotRecorded);
  return whole;
}
