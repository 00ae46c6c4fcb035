// The node configuration file that the host game keeps for each node: one
// keyword and its value per line, comments after a semicolon. The kit reads it
// during its initialisation when the door sets the configuration-file hook.
//
// Format, as the kit takes it:
// - Lines of at most 256 characters; a longer line is taken as several lines.
//   A semicolon starts a comment, a CR or LF ends the line. Leading blanks and
//   tabs are skipped; a line that is then empty is ignored.
// - The keyword runs to the first blank or tab; only its first 32 characters
//   count, compared without regard to case. Unknown keywords are ignored.
// - The value is the rest of the line without the blanks and tabs around it.
//   A later line overrides an earlier one (exceptions: InactivityTimeout 0
//   keeps the value, CustomFileLine lines add up, only today's PagingHours line
//   counts, a second CustomFileName is ignored once a custom drop file is open).
// - Value forms: number (everything before the first digit skipped, 16 bits;
//   LockedBPS 32 bits), hex number (everything before the first hex digit
//   skipped), presence (the keyword alone; the value is not looked at), text,
//   time range ("H:MM H:MM", each time hours * 60 + minutes), colour (words:
//   BLACK BLUE GREEN CYAN RED MAGENTA YELLOW/BROWN WHITE/GREY, BRIGHT adds 8,
//   FLASHING adds 128, the first colour word is the foreground, the second the
//   background, other words ignored, no colour word at all gives 7), yes/no
//   (yes when the first character is Y, T, G or 1 in either case).
// - The 49 keywords of the kit, plus one of ours: `UTF8 yes` says the remote
//   caller's terminal decodes UTF-8 (ANSI or plain output only), `UTF8 no`
//   that it shows CP437; without it the kit asks the terminal.
// - Texts are kept whole except SysopName and SystemName (39 characters): the
//   directory and file names of a POSIX system are longer than the DOS ones.
//   A path (BBSDir, DoorDir, LogFileName, SwappingDir, CustomFileName) that
//   does not fit its line is refused rather than cut.
// - The file may be saved in UTF-8 (with or without a byte-order mark) or in
//   the system's one-byte code page; the whole file is judged, as the
//   question files are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/dropfile.h"
#include "kit/value_forms.h"

// What the kit takes from the node configuration file, one field per keyword.
struct KitConfig {
  bool read = false;              // a file was read
  int16_t node = -1;              // Node; -1 when not given
  std::string bbs_dir;            // BBSDir: where the drop file is looked for first
  std::string door_dir;           // DoorDir, trailing backslash removed: made the current directory
  std::string log_file_name;      // LogFileName; empty: the program's name with .LOG
  bool disable_logging = false;   // DisableLogging
  PagingHours paging_hours;       // the <Today>PagingHours line of the day it was read
  int16_t maximum_door_time = 0;  // MaximumDoorTime
  std::string sysop_name;         // SysopName, at most 39 characters
  std::string system_name;        // SystemName, at most 39 characters
  bool swapping_disable = false;  // SwappingDisable
  std::string swapping_dir;       // SwappingDir
  bool swapping_no_ems = false;   // SwappingNoEMS
  int32_t locked_bps = 0;         // LockedBPS (32 bits)
  int16_t serial_port = 0;        // SerialPort
  std::string custom_file_name;   // CustomFileName as written
  int16_t inactivity_timeout = 0;            // InactivityTimeout; 0 leaves the kit's own
  int16_t page_duration = 0;                 // PageDuration
  uint8_t chat_user_colour = 7;              // ChatUserColour (attribute fg + 16 * bg, + 128 blink)
  uint8_t chat_sysop_colour = 7;             // ChatSysopColour
  uint8_t file_list_title_colour = 7;        // FileListTitleColour
  uint8_t file_list_name_colour = 7;         // FileListNameColour
  uint8_t file_list_size_colour = 7;         // FileListSizeColour
  uint8_t file_list_description_colour = 7;  // FileListDescriptionColour
  uint8_t file_list_offline_colour = 7;      // FileListOfflineColour
  std::string personality;                   // Personality
  bool no_fossil = false;                    // NoFossil
  uint16_t port_address = 0;                 // PortAddress (hex)
  int16_t port_irq = 0;                      // PortIRQ
  int16_t receive_buffer = 0;                // ReceiveBuffer
  int16_t transmit_buffer = 0;               // TransmitBuffer
  uint8_t page_prompt_colour = 7;            // PagePromptColour
  bool local_mode = false;                   // LocalMode: forces local play
  uint8_t popup_menu_title_colour = 7;       // PopupMenuTitleColour
  uint8_t popup_menu_border_colour = 7;      // PopupMenuBorderColour
  uint8_t popup_menu_text_colour = 7;        // PopupMenuTextColour
  uint8_t popup_menu_key_colour = 7;         // PopupMenuKeyColour
  uint8_t popup_menu_highlight_colour = 7;   // PopupMenuHighlightColour
  uint8_t popup_menu_high_key_colour = 7;    // PopupMenuHighKeyColour
  bool no_fifo = false;                      // NoFIFO
  int16_t fifo_trigger_size = 0;             // FIFOTriggerSize
  std::string disable_dtr;                   // DisableDTR: the text sent to drop DTR
  bool no_dtr_disable = false;               // NoDTRDisable
  uint16_t disable_bits = 0;                 // disable bits to add to the kit's (NoDTRDisable: 128)
  bool utf8 = false;                         // UTF8 (ours): the caller's terminal decodes UTF-8
  bool utf8_given = false;                   // UTF8 was in the file: no detection of it
  // Keywords the kit does not know, as written (only their first 32
  // characters count), in the order met: ignored by the kit, and named by the
  // sysop's self-check, as a misspelt keyword is as good as none.
  std::vector<std::string> unknown_keywords;

  // Set when a setting cannot be used as written (a path longer than its line
  // may be): the message for the sysop, naming the file, the setting and the
  // limit. The kit then ends the run before it looks for a drop file.
  std::string refused;

  // The custom drop file (CustomFileName with its CustomFileLine lines), when
  // one was found and opened: read_drop_file gives it before any other.
  bool custom_drop_found = false;
  DropInfo custom_drop;
};

// How many characters one read of a line takes, its line end included: a
// longer line is taken as several.
inline constexpr std::size_t kKitConfigLineChars = 256;

// Reads `path` into `out` (reset first). The file's text is judged as a whole
// (judge_file_text): UTF-8, as today's Notepad saves it, with its byte-order
// mark dropped, or the system's code page; its paths are taken in that form.
// A path setting whose value goes on past the line's limit is not taken:
// `out.refused` says so. When `path` cannot be opened and has a
// directory part, its bare name (after the last "\", "/" or ":") is tried in the
// current directory. Gives false, leaving `out` as it was, when neither opens;
// the kit then reports "Unable to access configuration file.".
bool read_kit_config(const std::string& path, KitConfig& out);
