// KELPO.EXE: the school door, started by the host game with its node number.
#include "door/startup.h"

int main(int argc, char** argv) {
  return door_main(argc, argv);
}
