// The request to stop: one plain flag, all a signal handler may touch; see stop.h.
#include "platform/stop.h"

#include <csignal>

#include "platform/wake.h"

namespace {
volatile std::sig_atomic_t stop_flag = 0;
}  // namespace

void request_stop(StopKind kind) {
  stop_flag = static_cast<std::sig_atomic_t>(kind);
  wake_post();  // a wait that is under way looks at the request at once
}

StopKind stop_kind() {
  return static_cast<StopKind>(stop_flag);
}

bool stop_requested() {
  return stop_flag != 0;
}

void clear_stop_request() {
  stop_flag = 0;
}
