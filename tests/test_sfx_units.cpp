// The self-extractor's parts in-process: command tail, buffer sizing and
// the memory plan, progress cells, console routines and error reports,
// and the safe-name rule.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"
#include "sfx/command_tail.h"
#include "sfx/console_out.h"
#include "sfx/expand_data.h"
#include "sfx/extract.h"
#include "sfx/memory_plan.h"
#include "sfx/sfx_state.h"

namespace {

// Calls the extractor's routines directly and compares what they return, what they leave in Sfx
// and the exact bytes they send to the console. Output arrives through Capture and typed keys come
// from NextKey; both append to Captured, so a comparison sees output and echoed keys in the order
// they occurred. The fixture resets this shared state before each test. A test that loops over
// cases must clear Captured itself, as the text otherwise piles up from case to case.
std::string Captured;
std::string Keys;
size_t KeyAt = 0;

void Capture(uint8_t byte) {
  Captured.push_back(static_cast<char>(byte));
}
int NextKey() {
  // -1 stands for end of input, which AskYesNo takes as No; without it an unanswered question
  // would have no end.
  if (KeyAt >= Keys.size()) return -1;
  char key = Keys[KeyAt++];
  Captured.push_back(key);  // the DOS console echoes
  // The cast keeps a key of 0x80 or above positive; as a signed char, 0xFF would look like the -1
  // for end of input.
  return static_cast<uint8_t>(key);
}

class SfxUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSfx();
    Captured.clear();
    Keys.clear();
    KeyAt = 0;
    SetConsole(Capture, NextKey);
  }
  // Runs after each test, including those that never planned memory or stopped at a failed ASSERT.
  void TearDown() override {
    ReleaseMemory();
    SetConsole(nullptr, nullptr);
  }
};

TEST_F(SfxUnits, CommandTail) {
  // A switch word runs to the next blank and only the letter behind its slash counts, in either
  // case, so "/W/P" and "/WP" both set W alone. Of several directory words the last wins. A
  // backslash is appended unless the word already ends in one or in a colon.
  struct Case {
    const char* Tail;
    bool W, P, N;
    const char* Dir;
  } const cases[] = {
      {"", false, false, false, ""},
      {" /n /w", true, false, true, ""},
      {" /X", false, false, false, ""},
      {" /W/P", true, false, false, ""},
      {" /WP", true, false, false, ""},
      {" /P\tC:\\OUT", false, true, false, ""},  // the tab does not end the switch word
      {" A:", false, false, false, "A:"},
      {" C:\\OUT", false, false, false, "C:\\OUT\\"},
      {" C:\\OUT\\", false, false, false, "C:\\OUT\\"},
      {" FIRST /n SECOND", false, false, true, "SECOND\\"},
      {" DIR\r /W", false, false, false, "DIR\\"},  // nothing counts behind the CR
      {" \x01\x1f/p", false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tail);
    TailOptions options = ParseTail(c.Tail);
    EXPECT_EQ(options.OverwriteAll, c.W);
    EXPECT_EQ(options.UsePaths, c.P);
    EXPECT_EQ(options.NoPause, c.N);
    EXPECT_STREQ(options.OutputDir, c.Dir);
    EXPECT_FALSE(options.DirTooLong);
  }
}

// A help word must match as a whole, but it may stand anywhere among the other words.
TEST_F(SfxUnits, HelpWords) {
  const std::pair<const char*, bool> cases[] = {
      {" /?", true},   {" --help", true},    {" /W /? C:\\OUT", true}, {" C:\\OUT --help", true},
      {" /?X", false}, {" --helpme", false}, {" -help", false},        {" /H", false},
  };
  for (const auto& [tail, help] : cases) {
    SCOPED_TRACE(tail);
    TailOptions options = ParseTail(tail);
    EXPECT_EQ(options.Help, help);
    // Neither word is ever taken for the output directory.
    if (help) {
      EXPECT_EQ(std::string(options.OutputDir).find("help"), std::string::npos);
    }
  }
}

TEST_F(SfxUnits, DirectoryWordLimit) {
  std::string longest(MaxDirWord, 'D');
  TailOptions fits = ParseTail(" " + longest);
  EXPECT_FALSE(fits.DirTooLong);
  // The appended backslash is not counted against the limit, so the result is MaxDirWord + 1
  // characters long.
  EXPECT_EQ(std::string(fits.OutputDir), longest + "\\");
  EXPECT_TRUE(ParseTail(" " + longest + "D").DirTooLong);
}

TEST_F(SfxUnits, BufferSizingRule) {
  // The cases fit this rule: divide, subtract 375, round down to a multiple of 32, give 0 below 64
  // and stop at 4064. For example 471 - 375 = 96, while 470 leaves 95 and rounds to 64. 374 would
  // go below zero and must give 0. The next step above 4064 paragraphs would be 65536 bytes, too
  // many for a 16-bit size.
  struct Case {
    uint16_t Free, Divisor, Paras;
  } const cases[] = {
      {877, 2, 0},  {878, 2, 64}, {20000, 2, 4064}, {438, 1, 0},      {439, 1, 64},
      {470, 1, 64}, {471, 1, 96}, {0, 1, 0},        {65535, 1, 4064}, {374, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BufferParagraphs(c.Free, c.Divisor), c.Paras) << c.Free << " / " << c.Divisor;
  }
}

// The plan against DOS memory of a given size beyond the program's 16 KB.
struct PlanCase {
  uint32_t FreeAfterWork;  // paragraphs left once the work area is taken
  bool Ok;
  // Both stay 0 when the plan fails.
  uint16_t InputBytes, OutputBytes;
};

TEST_F(SfxUnits, MemoryPlan) {
  // In paragraphs of 16 bytes. With 878 left, the input buffer gets half by the sizing rule: 439 -
  // 375 = 64 paragraphs, or 1024 bytes. The output buffer is then sized from the whole remainder,
  // about 814, which rounds down to 416.
  constexpr uint32_t Own = 1024, Work = 2514;
  PlanCase const cases[] = {
      {877, false, 0, 0},
      {878, true, 1024, 416 * 16},
      {20000, true, 65024, 65024},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.FreeAfterWork);
    ResetSfx();
    Captured.clear();
    platform::DosMemSetTotal(Own + Work + c.FreeAfterWork);
    // Shrinking the program's own block frees the rest for the plan, so it must follow the new
    // total and precede PlanMemory.
    ASSERT_EQ(platform::DosMemResizeOwn(Own), 0);
    EXPECT_EQ(PlanMemory(), c.Ok);
    EXPECT_EQ(Sfx.SfxInputSize, c.InputBytes);
    EXPECT_EQ(Sfx.SfxOutputSize, c.OutputBytes);
    EXPECT_EQ(Captured, c.Ok ? "" : "Insufficient Memory\r\n");
    EXPECT_EQ(Sfx.ExitCode, c.Ok ? ExitOk : ExitNoMemory);
    // Gives the blocks back before the next case sets a new total.
    ReleaseMemory();
  }
  // 16 KB beyond the program: not even the work area.
  ResetSfx();
  Captured.clear();
  platform::DosMemSetTotal(2 * Own);
  ASSERT_EQ(platform::DosMemResizeOwn(Own), 0);
  EXPECT_FALSE(PlanMemory());
  EXPECT_EQ(Captured, "Insufficient Memory\r\n");
  EXPECT_EQ(Sfx.ExitCode, ExitNoMemory);
}

TEST_F(SfxUnits, ProgressCells) {
  // Marks are Count * 10 / Total rounded down, so 29 of 30 million gives 9. A count past the total
  // stops at 10, and a total of 0 fills the bar without dividing.
  struct Case {
    uint32_t Count, Total;
    uint16_t Before, After;
  } const cases[] = {
      {50000, 100000, 0, 5}, {100000, 100000, 0, 10},    {150000, 100000, 3, 10}, {0, 0, 0, 10},
      {1, 30000000, 0, 0},   {29000000, 30000000, 0, 9}, {70000, 100000, 5, 7},
  };
  for (const Case& c : cases) {
    Captured.clear();
    uint16_t marks = c.Before;
    ShowProgress(c.Count, c.Total, BarCells, marks);
    EXPECT_EQ(marks, c.After) << c.Count << " of " << c.Total;
    // Only the cells added since the last call are printed: from 5 to 7 marks, two.
    EXPECT_EQ(Captured, std::string(c.After - c.Before, '\xDB'));
  }
}

TEST_F(SfxUnits, DecimalsAndQuestion) {
  for (uint32_t value : {0u, 7u, 1000u, 4294967295u}) {
    Captured.clear();
    PrintDecimal(value);
    EXPECT_EQ(Captured, std::to_string(value));
  }
  struct Case {
    const char* Keys;
    bool Yes;
    const char* Shown;
  } const cases[] = {
      {"y", true, " [Y/N]:y\r\n"},
      {"x Q\rN", false, " [Y/N]:x Q\rN\r\n"},  // other keys are echoed and ignored
      {"", false, " [Y/N]:\r\n"},              // end of input counts as No
      {"nY", false, " [Y/N]:n\r\n"},
  };
  for (const Case& c : cases) {
    Captured.clear();
    Keys = c.Keys;
    // Rewound together with Keys, or the next case would start partway into its answers.
    KeyAt = 0;
    EXPECT_EQ(AskYesNo(), c.Yes) << c.Keys;
    EXPECT_EQ(Captured, c.Shown);
  }
}

TEST_F(SfxUnits, ErrorReportsAndExitCode) {
  struct Case {
    uint16_t Code;
    const char* Text;
  } const cases[] = {{15, "Invalid drive"},
                     {100, "Disk read error"},
                     {101, "Disk full or write error"},
                     {0x165, "Disk full or write error"},  // the low byte counts
                     {5, "Disk Error"},
                     {0, "Disk Error"}};
  // 0x165 has the low byte 0x65, which is 101.
  for (const Case& c : cases) EXPECT_STREQ(DosErrorText(c.Code), c.Text) << c.Code;

  ReportOpenError(2, "C:\\OUT\\A.TXT");
  EXPECT_EQ(Captured, "Could not open C:\\OUT\\A.TXT\r\n");
  // A file that could not be found is reported by name but does not change the exit code; code 6
  // below gets the general text and raises it.
  EXPECT_EQ(Sfx.ExitCode, ExitOk);
  // Starts from a lower code to show that a worse failure replaces it. The order is ExitCrcFailed,
  // ExitNoMemory, ExitDosError.
  Sfx.ExitCode = ExitCrcFailed;
  ReportNoMemory();
  EXPECT_EQ(Sfx.ExitCode, ExitNoMemory);
  Captured.clear();
  ReportOpenError(6, "X");
  EXPECT_EQ(Captured, "Disk Error\r\n");
  EXPECT_EQ(Sfx.ExitCode, ExitDosError);
  ReportNoMemory();  // never lowers
  RaiseExitCode(ExitCrcFailed);
  EXPECT_EQ(Sfx.ExitCode, ExitDosError);
}

TEST_F(SfxUnits, SafeNames) {
  // Refused are an empty name, a leading slash or backslash, a colon, a forward slash inside a
  // name, and a component of two or more dots, wherever it stands. A single dot is allowed.
  struct Case {
    const char* Path;
    const char* Name;
    bool Safe;
  } const cases[] = {
      {"", "README.TXT", true},
      {"DOCS\\", "MANUAL.TXT", true},
      {"A\\B\\", "X", true},
      {".\\", "X", true},
      {"", "SUB\\X", true},  // names are used as they are
      {"", "..", false},
      {"..\\", "X", false},
      {"A\\..\\..\\", "X", false},
      {"A\\.. \\", "X", false},  // DOS drops the trailing blank
      {"...\\", "X", false},
      {"\\", "X", false},
      {"/etc/", "X", false},
      {"C:\\", "X", false},
      {"C:", "X", false},
      {"", "D:X", false},
      {"", "a/b", false},
      {"", "/X", false},
      {"", "", false},
      {"", "..\\X", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeMemberName(c.Path, c.Name), c.Safe) << c.Path << " + " << c.Name;
  }
}

}  // namespace
