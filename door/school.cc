// The school's rooms: front room, testing room, the fee and the question with
// its masked answer line; see school.h.
#include "door/school.h"

#include "common/text.h"
#include "door/bank.h"
#include "door/codes.h"
#include "door/colour_text.h"
#include "door/draw.h"
#include "door/gains.h"
#include "door/info.h"
#include "door/screen.h"
#include "door/state.h"
#include "kit/kit.h"

namespace {

// Runs a visit as a chain of calls: the front room leads to the testing room, that to the payment,
// and the payment to the question, which ends in a reward or a penalty. Each room returns after
// the call it makes, so the visit unwinds without showing a menu again; only a key that is not
// offered redraws the room. The fee leaves door.bones_in_paw before the question is drawn.
constexpr const char* kNags[12] = {
    "Come on make up your mind,",
    "Quit wagging your tail and decide,",
    "Quit scratching and decide,",
    "Stop sniffing other dogs and choose,",
    "Take a moment from licking yourself and choose,",
    "Stop scratching fleas and make a choice,",
    "Stop chasing your tail and choose something,",
    "Don't just lay there! Get up and pick one,",
    "Quit being a flirt and make a decision,",
    "Stop hustling other dogs and choose,",
    "Stop trying to steal Bones from other dogs and decide,",
    "Quit drooling on the counter and decide,",
};

// The question, answer and typed texts each live in 72-byte fields.
constexpr std::size_t kTextField = 71;

// Folding to upper case here lets the menus compare against capitals only, so "r" and "R" both
// leave.
int read_menu_key() {
  return upper_ascii(static_cast<char>(kit_getkey(true)));
}

}  // namespace

void draw_header() {
  kit_colour(kYellow, kBlack);
  kit_show("\n\r\n\r");
  kit_show(kit_control.program_name);
  kit_show("\n\r");
  draw_separator();
  kit_show("\n\r");
  // Set again after the separator, so that the text a room shows next starts in yellow.
  kit_colour(kYellow, kBlack);
}

void show_key_letter(const std::string& letter) {
  kit_colour(kLightRed, kBlack);
  kit_show("(");
  kit_colour(kWhite, kBlack);
  kit_show(letter);
  kit_colour(kLightRed, kBlack);
  kit_show(")");
  kit_colour(kLightCyan, kBlack);
}

void echo_key(const std::string& letter) {
  kit_colour(kCyan, kBlack);
  kit_show(letter);
  kit_show("\n\r\n\r\n\r");
}

void show_waiting_prompt() {
  const int16_t k = random_draw(12);
  kit_colour(kYellow, kBlack);
  // random_draw(12) gives 1 to 12, so the index is one less.
  kit_show(kNags[k - 1]);
  kit_colour(kLightRed, kBlack);
  kit_show(" ");
  // The whole name (host info line 4 holds up to 39 characters).
  std::string name = read_info_text(kInfoDogName);
  show_coded_text(name);
  kit_colour(kYellow, kBlack);
  kit_show(".");
}

void enter_school() {
  for (;;) {
    draw_header();
    kit_show("You decide that you want to test your knowledge of the world.\n\r");
    kit_show("You enter the new school in order to find out what you know.\n\r");
    kit_show("A sign reads \"School is open!\" \n\r\n\r");
    draw_separator();
    kit_colour(kLightCyan, kBlack);
    kit_show("\n\rBones in PAW: ");
    kit_colour(kCyan, kBlack);
    show_number(door.bones_in_paw);
    kit_colour(kLightCyan, kBlack);
    kit_show("\n\r\n\r\n\r\n\r");
    kit_repeat(' ', 16);
    show_key_letter("T");
    kit_show("ake the TEST!\n\r");
    kit_repeat(' ', 16);
    show_key_letter("R");
    kit_show("eturn to Streets\n\r\n\r\n\r\n\r\n\r\n\r\n\r");
    show_waiting_prompt();
    const int key = read_menu_key();
    // Enter stands for the first choice and is echoed as its letter.
    if (key == '\n' || key == '\r' || key == 'T') {
      echo_key("T");
      testing_room();
      return;
    }
    // Q leaves as well, though the menu names only R, and is echoed as R.
    if (key == 'R' || key == 'Q') {
      echo_key("R");
      return;
    }
    kit_show("\n\r");
  }
}

void testing_room() {
  for (;;) {
    draw_header();
    kit_show("You walk into the testing room. Rustwag is standing at a\n\r");
    kit_show("podium before you.  You take a seat in one of the many chairs. \n\r");
    kit_show("Rustwag begins his speech:\n\r\n\r");
    kit_colour(kCyan, kBlack);
    kit_repeat(' ', 4);
    kit_show("\"Before the test can begin, you must pay a small fee.\"\n\r\n\r");
    draw_separator();
    kit_colour(kLightCyan, kBlack);
    kit_repeat(' ', 6);
    kit_show("\n\rBONES IN PAW: ");
    kit_colour(kCyan, kBlack);
    show_number(door.bones_in_paw);
    // Pads the figure to 20 columns, so the fee starts at the same place whatever the bones:
    // "5,000" is 5 wide and gets 15 blanks. The widest 32-bit figure, -2,147,483,648, takes 14, so
    // the count stays positive.
    kit_repeat(' ', 20 - number_width(door.bones_in_paw));
    kit_colour(kLightCyan, kBlack);
    kit_show("TEST FEE: ");
    kit_colour(kCyan, kBlack);
    show_number(test_fee());
    kit_show("\n\r\n\r\n\r\n\r");
    kit_colour(kLightCyan, kBlack);
    kit_repeat(' ', 16);
    show_key_letter("P");
    kit_show("ay the fee\n\r");
    kit_repeat(' ', 16);
    show_key_letter("Q");
    kit_show("uit\n\r\n\r\n\r\n\r\n\r");
    show_waiting_prompt();
    const int key = read_menu_key();
    if (key == '\n' || key == '\r' || key == 'P') {
      echo_key("P");
      pay_fee();
      return;
    }
    if (key == 'Q') {
      echo_key("Q");
      return;
    }
    kit_show("\n\r");
  }
}

void pay_fee() {
  const int32_t fee = test_fee();  // afresh: the level may have risen meanwhile
  // Bones equal to the fee are enough: 500 pays 500 and leaves 0. A negative fee can pass too:
  // level -2 gives -1000, which turns 1000 bones into 2000.
  if (fee > door.bones_in_paw) {
    show_notice(notice_not_enough_bones);
    return;
  }
  // In 32 bits as the host's figures are: a negative fee (a negative level)
  // wraps round rather than overflowing.
  door.bones_in_paw =
      static_cast<int32_t>(static_cast<uint32_t>(door.bones_in_paw) - static_cast<uint32_t>(fee));
  ask_question();
}

void ask_question() {
  // Drawn before the question number and before the answer is known. The tests seed the generator
  // for this order, so swapping the two draws would change what they get.
  const int16_t reward_kind = random_draw(5);
  const int16_t number = random_draw(kBankSize);

  kit_show("\n\r\n\r\n\r");
  kit_colour(kYellow, kBlack);
  kit_repeat(' ', 26);
  kit_show("Your Test Question:\n\r");
  kit_repeat(' ', 26);
  kit_colour(kLightRed, kBlack);
  kit_repeat('-', 19);
  for (int i = 0; i < 7; ++i) kit_show("\n\r");

  kit_colour(kLightCyan, kBlack);
  std::string question = first_chars(bank_entry(number, 0), kTextField);
  trim_line_end(question);
  // Centres on column 40 with half the length rounded down: 30 characters get 25 blanks. At the
  // cap of 71 there are still 5.
  kit_repeat(' ', 40 - static_cast<int>(question.size()) / 2);
  kit_show(question);
  for (int i = 0; i < 11; ++i) kit_show("\n\r");

  std::string answer = first_chars(bank_entry(number, 1), kTextField);
  trim_line_end(answer);
  // Taken after trimming, so trailing blanks get no stars and do not widen the input limit.
  const int16_t length = static_cast<int16_t>(answer.size());
  std::string hint = first_chars(answer, 1);
  // An answer with a leading blank loses its hint here: " abc" shows three stars, and the player
  // has to type the blank as well.
  trim_line_end(hint);

  // The masked line: the first letter, then a star for every further character,
  // with a single blank kept between words.
  kit_colour(kYellow, kBlack);
  kit_repeat(' ', 28);
  kit_show("Answer: ");
  kit_colour(kWhite, kBrown);
  kit_show(hint);
  // `i` is a position counted from 1, and the hint covers the first. For "Big Red", 2 and 3 give
  // stars, 4 is the blank, and 5 to 7 give stars: "B** ***".
  for (int16_t i = 2; i <= length; ++i) {
    if (answer[static_cast<std::size_t>(i - 1)] == ' ') {
      kit_show(" ");
      // Steps past the blank, and the next character gets its star unchecked, so a second blank is
      // masked: "a  b" shows "a **". The answer was trimmed and cannot end in a blank, so this
      // does not run past its end.
      ++i;
    }
    kit_show("*");
  }
  // Back to the start of the line, over it again in black, so that the cursor
  // stands on the first star and the typing covers the mask.
  kit_show("\r");
  kit_colour(kBlack, kBlack);
  kit_repeat(' ', 28);
  kit_colour(kYellow, kBlack);
  kit_show("Answer: ");
  kit_colour(kWhite, kBrown);
  kit_show(hint);

  std::string input;
  // The hint is already there, so length - 1 characters complete the answer. The limit leaves room
  // for two more, so that an overlong answer can be typed and counts as wrong: "Big Red" takes up
  // to 8.
  kit_input_line(input, length + 1, 32, 255);
  kit_colour(kBlack, kBlack);
  kit_clear_eol();
  kit_colour(kLightCyan, kBlack);

  // The player types only what follows the hint: "ig red" becomes "Big red", while typing "Big
  // Red" in full gives "BBig Red" and is wrong.
  std::string typed = first_chars(hint + input, kTextField);
  trim_line_end(typed);
  kit_show("\n\r");

  // Stopping at the answer's length does no harm: a longer typed text is unequal whatever its
  // case.
  for (std::size_t i = 0; i < typed.size() && i < answer.size(); ++i)
    typed[i] = upper_ascii(typed[i]);
  // Only a to z change, so accented code page 437 letters must be typed in the answer's own case.
  for (char& c : answer) c = upper_ascii(c);
  trim_line_end(typed);
  trim_line_end(answer);

  // Exact apart from case and trailing blanks, so inner blanks count. An all-blank answer line has
  // trimmed to nothing, and a bare Enter matches it.
  if (typed == answer) {
    reward_right_answer(reward_kind);
  } else {
    penalise_wrong_answer();
  }
}
