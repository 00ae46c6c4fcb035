// The school's rooms; see school.h.
#include "door/school.h"

void enter_school() {}
