// The custom drop file: a layout the sysop describes in the node configuration
// file, one CustomFileLine line type for each line of the file. The
// configuration reader drives it line by line while it reads.
#pragma once

#include <string>
#include <string_view>

#include "kit/dropfile.h"

// Starts the values: "Unknown User", "Unknown Location", no time, the fixed rest.
void custom_drop_begin(DropInfo& d, const std::string& path);
// Applies one line of the file (its final line feed removed) by its line type.
void custom_drop_apply(DropInfo& d, std::string_view line_type, std::string_view line);
// Settles what follows from the whole file: local when the speed is 0; the
// time left as set_time_left takes it when a time line gave one, else 0 with
// time_given false (the file says nothing of the caller's time).
void custom_drop_finish(DropInfo& d);

// All lower case, then a capital for the first letter and every letter after a
// blank, tab, comma, hyphen or full stop.
std::string name_case(std::string_view text);
