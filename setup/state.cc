// The setup utility's run-wide state, the one instance of the run and its
// reset; see state.h.
#include "setup/state.h"

SetupState run_state;

void reset_run_state(Console* console) {
  run_state = SetupState{};
  run_state.console = console;
}
