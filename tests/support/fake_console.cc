// The scripted console; see fake_console.h.
#include "tests/support/fake_console.h"

void FakeConsole::type(std::string_view text) {
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
}

void FakeConsole::type_extended(int scan) {
  // The 0 must go in first: next_key takes from the front, so type_extended(72) is read as 0, then
  // 72.
  keys.push_back(0);
  keys.push_back(scan);
}

int FakeConsole::next_key() {
  if (keys.empty()) return kEndOfInput;
  int key = keys.front();
  keys.pop_front();
  return key;
}
