// The news file DOG.NWS, the note heading and the building of texts for the
// host game; see news.h.
#include "door/news.h"

#include <errno.h>

#include "common/shared_files.h"
#include "common/text.h"
#include "door/file_log.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/shared_open.h"

namespace {

constexpr std::size_t kVersionSuffix = 7;   // " v.1.00"
constexpr std::size_t kNameLimit = 35;      // the program name as a 36-byte text
constexpr std::size_t kMessageLimit = 499;  // the message line as a 500-byte text
constexpr std::size_t kHeadingLimit = 163;  // the heading as a 164-byte text

}  // namespace

std::string school_title() {
  std::string name = first_chars(kit_control.program_name, kNameLimit);
  name.resize(name.size() > kVersionSuffix ? name.size() - kVersionSuffix : 0);
  return name;
}

void append_host_text(std::string& text, std::string_view part, std::size_t capacity) {
  text += part;
  if (text.size() > capacity) text.resize(capacity);
  trim_line_end(text);
}

void post_news(std::string& message, int16_t cut) {
  const std::size_t drop = cut < 0 ? 0 : static_cast<std::size_t>(cut);
  message.resize(drop < message.size() ? message.size() - drop : 0);

  // Every reader of the news sees this line: a control byte in the player's
  // name (an escape sequence, a carriage return) must not reach their screens.
  std::string line = "`!" + without_controls(message) + "`0 in `$" + school_title() + "`!!";
  if (line.size() > kMessageLimit) line.resize(kMessageLimit);
  trim_line_end(line);

  auto path = make_path(door.host_dir, "DOG.NWS");
  if (!path) {
    log_file_step_failure(door.host_dir + "DOG.NWS", "path", ENAMETOOLONG);
    return;
  }
  // The item only ever goes at the end, so the file is not read at all: the
  // hold lasts the same however long the news has grown. The text rules a
  // text-mode append keeps are kept here by hand: a Ctrl-Z that ends the file
  // is cut off (so the item is not hidden behind it), the item's lines end in
  // CR LF, and a last line without its line end is left as it is.
  FileFailure why;
  auto file = open_shared(*path, "a+b", &why);
  if (!file) {
    log_file_failure(why);
    return;
  }
  file->drop_trailing_ctrl_z();
  // Both lines go out in one write; a short write (full disk) is taken back so
  // that the host never meets half an item.
  const int64_t before = file->size();
  const std::string item = dos_text(line + "\n" + std::string(kNewsSeparator) + "\n");
  if (file->write(item.data(), item.size()) != item.size()) {
    log_file_step_failure(*path, "write", errno);
    if (before >= 0) file->truncate(before);
  }
  close_shared(file);
}

std::string note_heading() {
  if (door.news_flash_given) return "``";
  std::string heading = first_chars(school_title() + "`%: NEWS FLASH!", kHeadingLimit);
  door.news_flash_given = true;
  return heading;
}
