// The question bank: the sysop's QUESTION.DAT and ANSWER.DAT with the built-in
// 25 behind them; see bank.h.
#include "door/bank.h"

#include <errno.h>

#include "common/text.h"
#include "door/file_log.h"
#include "door/info.h"
#include "door/question_file.h"
#include "door/state.h"
#include "platform/shared_open.h"

namespace {

constexpr const char* kQuestions[kBankSize] = {
    "What famous dog inspired DogWorld",
    "Who is the veterinarian in Dogsdale",
    "Who is the owner of the Junkyard",
    "Who is the owner of the grooming parlor",
    "How many dog breeds are there in DogWorld",
    "Who is the trainer for the first level",
    "Who is the trainer for the second level",
    "Who is the trainer for the third level",
    "Who is the trainer for the fourth level",
    "Who is the trainer for the fifth level",
    "Who is the trainer for the sixth level",
    "Who is the trainer for the seventh level",
    "Who is the trainer for the eighth level",
    "Who is the trainer for the ninth level",
    "Who is the trainer for the tenth level",
    "Who is the trainer for the eleventh level",
    "How many levels are there in DogWorld",
    "What is one of the names of one guard dog",
    "What is the first armor name",
    "What is the first weapon name",
    "How many  fleas does a new user have",  // two blanks, as the host game's players know it
    "Name of guard dog that has a famous kin",
    "How much experirnce does it take to beat the first trainer",
    "How much experirnce does it take to beat the second trainer",
    "What dog can be flirted at THe Grooming Parlor",
};

// Answer 25 is not fixed: see builtin_answer.
constexpr const char* kAnswers[kBankSize - 1] = {
    "Roadie",
    "Dr. Livingston",
    "Big Red",
    "Hazel",
    "16",
    "Sgt. Bubba Smith",
    "Sgt. Luke Ryder",
    "Sgt. John Stapleton",
    "Lt. Mike Klipatrick",
    "Lt. Steve Perry",
    "Lt. Tim Michaels",
    "Lt. Leon Wafford",
    "Major Fred Federman",
    "Major Haze Elliot",
    "Major Sam Stone",
    "Capt. Ken Wayne",
    "12",
    "Fatal Fury",
    "Old Towel",
    "Bad Breath",
    "1000",
    "Roadie Dog",
    "120",
    "500",
};

// One read takes at most this many characters, line end included, so that a
// line holds at most 68 characters before its line end.
constexpr std::size_t kReadLimit = 69;

std::string builtin_entry(int16_t n, int16_t which) {
  return which == 0 ? builtin_question(n) : builtin_answer(n);
}

}  // namespace

std::string builtin_question(int16_t n) {
  if (n < 1 || n > kBankSize) return "";
  return kQuestions[n - 1];
}

std::string builtin_answer(int16_t n) {
  if (n < 1 || n > kBankSize) return "";
  if (n == kBankSize) return read_info_int(kInfoAnswerChoice) == 0 ? "FeeFee" : "Lucky";
  return kAnswers[n - 1];
}

std::string bank_entry(int16_t n, int16_t which) {
  std::string entry;
  const char* name = which == 0 ? "QUESTION.DAT" : "ANSWER.DAT";
  const char* builtin =
      which == 0 ? "the built-in questions are used" : "the built-in answers are used";
  auto path = make_path(door.program_dir, name);
  std::unique_ptr<Stream> file;
  FileFailure why;
  if (path) {
    file = open_shared(*path, "rt", &why);
    // A file the sysop never wrote is the ordinary case; one that is there
    // and cannot be had is named, as the door's other files are.
    if (!file && why.kind != FailureKind::missing) log_file_failure(why, builtin);
  } else {
    note_failure(&why, door.program_dir + name, "path", ENAMETOOLONG);
    log_file_failure(why, builtin);
  }
  if (!file) {
    entry = builtin_entry(n, which);
  } else {
    // The file's bytes are taken whole (as far as the bank could ever read)
    // and turned into code page 437 before the lines are counted, so that a
    // line's limit counts characters, not the bytes of their encoding.
    std::string bytes(kQuestionFileBytes + 1, '\0');
    bytes.resize(file->read(bytes.data(), bytes.size()));
    const bool failed = file->read_failed();
    close_shared(file);
    const bool whole = bytes.size() <= kQuestionFileBytes;
    if (!whole) bytes.resize(kQuestionFileBytes);
    // A file that cannot be read is one without lines; so is one that holds
    // no text the caller's screen can take (UTF-16, NUL bytes), whose bytes
    // never reach it.
    QuestionText decoded;
    if (failed) {
      log_file_problem(*path, "read", "failed; " + std::string(builtin));
    } else {
      decoded = decode_question_file(bytes, whole);
      if (decoded.fault != QuestionFault::none)
        log_file_problem(*path, "read", question_fault_text(decoded) + "; " + builtin);
    }
    const std::string& text = decoded.text;
    std::size_t pos = 0;
    for (int16_t i = 0; i < n; ++i) {
      // At the end of the file every further read meets it too, so a file
      // shorter than n lines gives the built-in entry.
      if (!next_question_line(text, pos, entry, kReadLimit) || entry[0] == '\n' || entry[0] == '\r')
        entry = builtin_entry(n, which);
    }
    trim_line_end(entry);
  }
  if (which == 0) entry += "?";
  trim_line_end(entry);
  return entry;
}
