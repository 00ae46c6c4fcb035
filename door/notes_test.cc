// Tests of the notes record, byte for byte, and of its appending: creation,
// the file's name from info line 1, an unopenable file and short writes.
#include "door/notes.h"

#include "platform/file_calls.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fault_sweep.h"

namespace {

class Notes : public DoorTest {};

// Spelt out here and not taken from kNoteSeparator, so a change to that constant makes these tests
// fail.
const std::string kSep = "`n`@---:---:---:---:---:---:---:---:---:---:---:---:---`n";

// The offsets are plain numbers, so moving a field in notes.h shows up here: 2 + 3 * 16 = 50 for
// the heading, 50 + 165 = 215 for the body, 215 + 500 = 715 in all.
TEST(NoteRecord, LayoutByteForByte) {
  const auto r = encode_note("Head  ", "Body", "`;1", "`G-500", "0");
  const std::string rec(r.begin(), r.end());
  ASSERT_EQ(rec.size(), 715u);
  EXPECT_EQ(rec.substr(0, 2), std::string("\0\0", 2));  // zero word, little-endian
  std::string code1 = "`;1" + std::string(13, '\0');
  EXPECT_EQ(rec.substr(2, 16), code1);
  EXPECT_EQ(rec.substr(18, 16), "`G-500" + std::string(10, '\0'));
  EXPECT_EQ(rec.substr(34, 16), "0" + std::string(15, '\0'));
  const std::string head = "Head" + kSep;
  EXPECT_EQ(rec.substr(50, 165), head + std::string(165 - head.size(), '\0'));
  EXPECT_EQ(rec.substr(215, 500), "Body" + std::string(496, '\0'));
  EXPECT_EQ(kSep.size(), 57u);
}

// Texts longer than their field are cut to it: the 20-character code keeps 16, the 600-character
// body 500.
TEST(NoteRecord, EmptyHeadingFullCodesAndLongBody) {
  const std::string code16(16, 'C'), code20(20, 'D'), body(600, 'b');
  const auto r = encode_note("``", body, code16, code20, "0");
  const std::string rec(r.begin(), r.end());
  EXPECT_EQ(rec.substr(50, 2 + 57), "``" + kSep);
  EXPECT_EQ(rec[50 + 59], '\0');
  EXPECT_EQ(rec.substr(2, 16), code16);  // a full field has no NUL
  EXPECT_EQ(rec.substr(18, 16), std::string(16, 'D'));
  EXPECT_EQ(rec.substr(215, 500), std::string(500, 'b'));
}

// The heading text may take 163 characters, and 163 - 57 leaves 106 for the caller's part, so 44
// of the 150 are dropped and the separator starts at 106.
TEST(NoteRecord, OverlongHeadingKeepsTheWholeSeparator) {
  const auto r = encode_note(std::string(150, 'h'), "", "0", "0", "0");
  const std::string heading = field(std::string(r.begin(), r.end()), 50, 165);
  EXPECT_EQ(heading.size(), 163u);
  EXPECT_EQ(heading.substr(106), kSep);
}

TEST_F(Notes, MissingFileIsCreatedWithOneRecordAndLaterOnesAppend) {
  EXPECT_FALSE(dir.exists("NOTE.7"));
  send_note("First", "one", "`a1", "`G0", "0");
  ASSERT_EQ(note_file().size(), 715u);
  send_note("``", "two", "`}5", "`G-500", "0");
  const std::string file = note_file();
  ASSERT_EQ(file.size(), 1430u);
  const auto first = encode_note("First", "one", "`a1", "`G0", "0");
  const auto second = encode_note("``", "two", "`}5", "`G-500", "0");
  EXPECT_EQ(file.substr(0, 715), std::string(first.begin(), first.end()));
  EXPECT_EQ(file.substr(715), std::string(second.begin(), second.end()));
  EXPECT_EQ(output(), "");
}

// The number wraps in 16 bits: 40000 - 65536 = -25536 and 65543 - 65536 = 7. Text that is no
// number counts as 0.
TEST_F(Notes, FileNumberIsInfoLineOneInSixteenBits) {
  for (auto [line1, name] : {std::pair{"40000", "NOTE.-25536"},
                             {"-3", "NOTE.-3"},
                             {"65543", "NOTE.7"},
                             {"x", "NOTE.0"}}) {
    info.note = line1;
    write_info();
    send_note("h", "b", "0", "0", "0");
    EXPECT_EQ(dir.read(name).size(), 715u) << line1;
    std::remove(dir.file(name).c_str());
  }
}

TEST_F(Notes, NoInfoFileWritesNoteZero) {
  std::remove(dir.file("INFO.0").c_str());
  send_note("h", "b", "0", "0", "0");
  EXPECT_EQ(dir.read("NOTE.0").size(), 715u);
}

// The missing directory holds no info file either, so the number falls back to 0 and the path
// shown ends in NOTE.0.
TEST_F(Notes, UnopenableFileShowsItsPath) {
  door.host_dir = dir.path() + "gone/";
  send_note("h", "b", "0", "0", "0");
  EXPECT_FALSE(send_note("h", "b", "0", "0", "0"));
  EXPECT_EQ(output(), "Can't open file: " + dir.path() + "gone/NOTE.0." +
                          std::string(kNoteNotRecorded) + "Can't open file: " + dir.path() +
                          "gone/NOTE.0." + std::string(kNoteNotRecorded));
}

TEST_F(Notes, ShortWriteLeavesTheFileAsLongAsBefore) {
  send_note("h", "first", "0", "0", "0");
  const std::string before = note_file();
  // Each budget is below 715, so the write comes up short: before the first byte, inside the zero
  // word, inside the body, and one byte from the end.
  for (long budget : {0L, 1L, 300L, 714L}) {
    set_disk_full_after(budget);
    EXPECT_FALSE(send_note("h", "torn", "0", "0", "0"));
    set_disk_full_after(-1);
    EXPECT_EQ(note_file(), before) << "budget " << budget;
  }
  // With the budget lifted, the next record must start right at 715, which gives 2 * 715 = 1430.
  EXPECT_TRUE(send_note("h", "after", "0", "0", "0"));
  EXPECT_EQ(note_file().size(), 1430u);
  // Each failed note told the caller; the whole ones said nothing.
  const std::string out = output();
  std::size_t told = 0;
  for (auto at = out.find(kNoteNotRecorded); at != std::string::npos;
       at = out.find(kNoteNotRecorded, at + 1))
    ++told;
  EXPECT_EQ(told, 4u);
}

TEST_F(Notes, ShortWriteOnAnExclusiveNode) {
  shared_set_node(2);
  // The info file name follows the node; without INFO.2 the number would be 0 and the note would
  // go to NOTE.0.
  dir.write("INFO.2", info.text());
  set_disk_full_after(100);
  send_note("h", "torn", "0", "0", "0");
  set_disk_full_after(-1);
  EXPECT_EQ(note_file(), "");  // created by the open, but holding no torn record
  send_note("h", "whole", "0", "0", "0");
  EXPECT_EQ(note_file().size(), 715u);
}

// Whatever call of the append fails, and however, the notes file holds whole
// records only, and the note is reported written exactly when it is there.
TEST_F(Notes, EveryFaultLeavesWholeRecordsAndIsReported) {
  for (int16_t node : {0, 2}) {
    SCOPED_TRACE(node);
    shared_set_node(node);
    dir.write("INFO." + std::to_string(node), info.text());
    const auto first = encode_note("h", "first", "0", "0", "0");
    const std::string old(first.begin(), first.end());
    const auto rec = encode_note("h", "new", "0", "0", "0");
    const std::string added(rec.begin(), rec.end());
    // An info file that cannot be read sends the note to NOTE.0, as it should.
    const int64_t calls = sweep_file_faults(
        [&] {
          // Every run starts from one whole record in NOTE.7 and no NOTE.0, so a note left by the
          // previous run cannot pass for this one's.
          dir.write("NOTE.7", old);
          std::remove(dir.file("NOTE.0").c_str());
        },
        [&] { return send_note("h", "new", "0", "0", "0"); },
        [&](bool reported) {
          const std::string seven = note_file(), zero = dir.read("NOTE.0");
          const bool in_seven = seven == old + added, in_zero = zero == added;
          EXPECT_TRUE(in_seven || seven == old) << seven.size();
          EXPECT_TRUE(in_zero || zero.empty()) << zero.size();
          // Holds in both directions: a note reported but absent fails, and so does one present
          // but reported lost.
          EXPECT_EQ(reported, in_seven || in_zero);
          EXPECT_FALSE(in_seven && in_zero);
        });
    EXPECT_GT(calls, 1);
  }
}

}  // namespace
