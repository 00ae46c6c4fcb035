// The school: the front room, the testing room, the fee and the test question
// with its masked answer line. One visit, at most one question.
#pragma once

#include <string>

// The front room; returns when the visit is over.
void enter_school();
// The testing room, where Rustwag asks for the fee.
void testing_room();
// Works the fee out afresh and takes it from bones_in_paw, then asks the
// question; too few bones show notice 5 and take nothing.
void pay_fee();
// One question: draws the reward kind and the question, shows the masked
// answer line, reads the answer and hands over to the reward or the penalty.
void ask_question();

// The screen header of both rooms.
void draw_header();
// A menu key in brackets, leaving light cyan on for the rest of the word.
void show_key_letter(const std::string& letter);
// Echoes the chosen key.
void echo_key(const std::string& letter);
// The nag line that ends each menu, addressing the player by name.
void show_waiting_prompt();
