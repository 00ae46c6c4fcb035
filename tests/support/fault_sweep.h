// For the writers' tests: one attempt at a write run again and again on the
// failing disk of faulty_files.h, each time with one more of its file calls
// failing, so that every step of the write meets every kind of fault once.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/file_calls.h"
#include "tests/support/faulty_files.h"

// `setup` puts the files back as they were before the write; `attempt` makes
// the write and gives whether it reported success; `check` looks at the files
// afterwards and is told what was reported. The sweep makes the attempt once
// on a counting disk, then once for each of its calls failing with EIO, once
// with ENOSPC, once with EINTR, and once for each of its writes ending short.
// Gives the number of calls of the clean attempt.
inline int64_t sweep_file_faults(const std::function<void()>& setup,
                                 const std::function<bool()>& attempt,
                                 const std::function<void(bool reported)>& check) {
  FaultyFiles counting;
  setup();
  set_file_calls(&counting);
  const bool clean = attempt();
  set_file_calls(nullptr);
  EXPECT_TRUE(clean) << "the write fails even on a good disk";
  check(clean);
  const int64_t calls = counting.total;
  const int64_t writes = counting.count(FileOp::write);
  struct Kind {
    const char* name;
    std::function<void(FaultyFiles&, int64_t)> arm;
    int64_t upto;
  } kinds[] = {
      {"EIO", [](FaultyFiles& d, int64_t n) { d.fail_any(n, EIO); }, calls},
      {"ENOSPC", [](FaultyFiles& d, int64_t n) { d.fail_any(n, ENOSPC); }, calls},
      {"EINTR", [](FaultyFiles& d, int64_t n) { d.interrupt_any(n); }, calls},
      {"short write", [](FaultyFiles& d, int64_t n) { d.short_write(n, 1); }, writes},
  };
  for (const auto& k : kinds) {
    for (int64_t n = 1; n <= k.upto; ++n) {
      SCOPED_TRACE(std::string(k.name) + " at call " + std::to_string(n));
      setup();
      FaultyFiles disk;
      k.arm(disk, n);
      set_file_calls(&disk);
      const bool reported = attempt();
      set_file_calls(nullptr);
      check(reported);
    }
  }
  return calls;
}
