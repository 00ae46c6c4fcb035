// Paths inside the programs and the system's own names for them. On POSIX a
// path is bytes, passed on as they are. On Windows the programs keep a path
// as UTF-8, whatever its letters, and the file seam hands the system the
// UTF-16 name for it; text that becomes a path is turned into UTF-8 where it
// is read (the drop file and the environment are in the ANSI code page, as
// BBSes write them; the node configuration and KELPO.CFG are judged per file
// as UTF-8, as today's Notepad saves them, or the ANSI code page, as older
// editors and BBSes do) and a path written into such a file goes back into
// that code page.
// Paths are taken apart and made whole here, by the system's own rules for
// their roots and separators, so that no other layer spells those out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.h"

// UTF-8 to UTF-16. A surrogate code point coded on its own (as the generalised
// UTF-8 of a Windows name holding an unpaired surrogate has it) stays one;
// false for bytes that are not such UTF-8 (out is then incomplete).
bool utf8_to_utf16(std::string_view in, std::u16string& out);
// UTF-16 to UTF-8; an unpaired surrogate is coded on its own, so that every
// name the system gives comes back unchanged from utf8_to_utf16.
std::string utf16_to_utf8(std::u16string_view in);

// Text read from a stored file or the environment where it is a path: on
// Windows from the ANSI code page into UTF-8, or unchanged from a file judged
// as UTF-8 (judge_file_text); on POSIX unchanged, whatever the file's form.
std::string path_from_stored_text(std::string_view text,
                                  FileTextForm form = FileTextForm::code_page);
// A path as it is written into a stored file: on Windows into the ANSI code
// page (a letter the code page lacks becomes the system's stand-in, '?'); on
// POSIX unchanged. Bytes that are no UTF-8 stay as they are.
std::string stored_text_from_path(std::string_view path);

// `path` made whole against the folder `here` (a whole path: the current
// folder), with "." and ".." taken out and each separator one, the system's
// own: how a message names a file, and how it is found again whatever the
// current folder is later. A path that is whole already is only tidied.
std::string whole_path(std::string_view path, std::string_view here);
// The folder a path names a file in: all before its last separator (the
// root itself where that is all there is); empty for a bare name.
std::string folder_of(std::string_view path);

// ---- The system's part (path_text_posix.cc, path_text_win32.cc) ------------
// On Windows only: the UTF-16 name the wide calls take for a path of the
// programs. A path that is no UTF-8 (a byte string straight from an ANSI
// call) is read in the ANSI code page, as the narrow calls would.
std::wstring wide_path(std::string_view path);
// The separator the system writes, and whether `c` is one.
char path_separator();
bool is_path_separator(char c);
// How many characters of `path` its root takes ("/"; on Windows "C:\",
// "\\server\share\" or, for a path that names no drive, "\"); 0 for a relative path.
std::size_t path_root_length(std::string_view path);
// `path` (not whole) against `here` (whole), before it is tidied: on Windows a
// path with a root but no drive takes the drive of `here`.
std::string against_folder(std::string_view path, std::string_view here);
