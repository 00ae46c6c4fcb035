// The value forms of the node configuration file (numbers, hex numbers,
// yes/no, colour words, time ranges), shared by the configuration reader, the
// custom drop file it describes and the kit's inline colour settings. How each
// form reads is described in config.h.
#pragma once

#include <cstdint>
#include <string_view>

// A time range in minutes after midnight; set when today's line was given.
struct PagingHours {
  bool set = false;
  int16_t start = 0;  // hours * 60 + minutes of the first time
  int16_t end = 0;    // of the second time; 0 when there is none
};

int16_t config_number(std::string_view value);       // 16 bits, first digit on
int32_t config_long_number(std::string_view value);  // 32 bits, first digit on
uint16_t config_hex_number(std::string_view value);
bool config_yes(std::string_view value);
// The attribute that the colour words of `value` name; 7 when there is no
// colour word at all.
uint8_t config_colour(std::string_view value);
// The same reading, but -1 when there is no colour word, so that a text which
// names no colour can be told from one that names the default.
int colour_words(std::string_view value);
PagingHours config_time_range(std::string_view value);
