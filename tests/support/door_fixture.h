// A door run in memory for the door's unit tests: the kit on a scripted memory
// line, the host and program directories in a temporary directory, INFO.0.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/state.h"
#include "kit/kit.h"
#include "platform/file_calls.h"
#include "platform/random.h"
#include "platform/shared_open.h"
#include "platform/stream.h"
#include "tests/support/faulty_files.h"
#include "tests/support/kit_for_test.h"
#include "tests/support/memory_line.h"
#include "tests/support/temp_dir.h"

// Host info lines by number (1 = notes file number ... 22 = fleas).
struct HostInfo {
  std::string note = "7", level = "1", flag = "0", name = "`%Rex", user = "Sysop", rip = "0",
              bones = "5000", bank = "0", fleas = "10";
  std::string text() const {
    std::vector<std::string> lines = {note, level, flag, name, user, rip, bones, bank};
    while (lines.size() < 21) lines.push_back("0");
    lines.push_back(fleas);
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
  }
};

class DoorTest : public ::testing::Test {
 protected:
  TempDir dir;
  MemoryLine* line = nullptr;
  HostInfo info;

  void SetUp() override {
    reset_door_state();
    door.host_dir = dir.path();
    door.program_dir = dir.path();
    shared_set_node(0);
    set_disk_full_after(-1);
    write_info();
    start("");
  }
  void TearDown() override {
    set_disk_full_after(-1);
    shared_set_node(0);
  }

  // Restarts the kit with `keys` as the caller's typing (plain terminal unless told).
  void start(const std::string& keys, TermMode mode = TermMode::plain) {
    auto l = std::make_unique<MemoryLine>();
    l->input = keys;
    line = l.get();
    kit_start_for_test(std::move(l), mode);
    // The door's tests read its colour settings where it makes them.
    kit_control.colour_on_demand = false;
    kit_control.program_name = "Rustwag's BARKADEMY v.1.00";
    kit_control.colour_delimiter = '~';
  }
  void write_info() { dir.write("INFO.0", info.text()); }
  std::string output() {
    kit_flush_output();
    return line->output;
  }
  std::string note_file() { return dir.read("NOTE." + info.note); }

  // Seeds the generator with the first seed for which `wanted` (making the
  // same draws as the code under test) holds, and gives that seed.
  static uint16_t seed_where(const std::function<bool()>& wanted) {
    for (uint32_t s = 0; s < 65536; ++s) {
      seed_random(static_cast<uint16_t>(s));
      if (wanted()) {
        seed_random(static_cast<uint16_t>(s));
        return static_cast<uint16_t>(s);
      }
    }
    ADD_FAILURE() << "no seed gives the wanted draws";
    return 0;
  }
};

// The text of a NUL-padded field of a record.
inline std::string field(const std::string& record, std::size_t at, std::size_t width) {
  std::string f = record.substr(at, width);
  return f.substr(0, f.find('\0'));
}
