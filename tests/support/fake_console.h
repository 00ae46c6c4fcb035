// The setup utility's console for tests: keys from a script, every byte of
// output and every pause recorded.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

// A console for tests: keys come from a script, output is captured byte for
// byte (a screen clear as kClearScreen), pauses are recorded and cost no time.
class FakeConsole : public Console {
 public:
  void write(std::string_view bytes) override { out += bytes; }
  void flush() override {}
  void clear_screen() override {
    out += kClearScreen;
    ++clears;
  }
  // Appends keys to the script: a plain text, or one extended key.
  void type(std::string_view text);
  void type_extended(int scan);

  std::deque<int> keys;     // the keys still to come; the input ends after the last
  std::string out;          // everything written
  std::vector<int> pauses;  // every pause, in milliseconds, in order
  int clears = 0;           // screens cleared

 protected:
  int next_key() override;
  void wait_ms(int ms) override { pauses.push_back(ms); }
};
