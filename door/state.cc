// The door's run-wide state; see state.h.
#include "door/state.h"

DoorState door;

void reset_door_state() {
  door = DoorState{};
}
