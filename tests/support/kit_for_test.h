// Starting the door kit in a test: the kit runs on a given line (usually a
// MemoryLine) instead of a real one, as a started remote session.
#pragma once

#include <memory>

#include "kit/encode.h"
#include "kit/line.h"

// Resets all of the kit's state and its control block (inactivity time-out
// off, a remote caller with the given terminal mode) and starts the session
// on `line`.
void kit_start_for_test(std::unique_ptr<Line> line, TermMode mode);
