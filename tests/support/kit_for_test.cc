// Starting the door kit in a test; see kit_for_test.h.
#include "tests/support/kit_for_test.h"

#include "kit/kit.h"
#include "kit/kit_state.h"
#include "platform/stop.h"

void kit_start_for_test(std::unique_ptr<Line> line, TermMode mode) {
  using kit_detail::ks;
  // Destroys the previous line while the rest of the old state still stands; the next statement
  // then replaces that state.
  ks.line.reset();
  ks = kit_detail::KitState{};
  clear_stop_request();
  // Defaults come first, since this assignment would overwrite any setting made before it.
  kit_control = KitControl{};
  kit_control.remote = true;
  kit_control.inactivity_timeout = 0;
  kit_control.term = mode;
  kit_control.ansi = mode == TermMode::ansi;
  kit_control.avatar = mode == TermMode::avatar;
  ks.line = std::move(line);
  ks.started = true;
  ks.start_ms = ks.last_key_ms = ks.wait_start_ms = ks.output_moved_ms = kit_detail::now_ms();
}
