// Colour-coded text and the RIP scene; see colour_text.h.
#include "door/colour_text.h"

void show_rip_screen(const std::string&) {}
