// The school: the front room, the testing room, the fee and the test question.
#pragma once

// The front room; returns when the visit is over.
void enter_school();
