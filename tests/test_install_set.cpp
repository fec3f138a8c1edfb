// The built-in install set: the texts survive the widths they are stored and
// shown in, the figures the flow relies on, and the default description
// gives the demo product's set field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "installer/install_set.h"

namespace {

// Each test calls LoadInstallSet() before it reads the global InstallSet, so each can run alone or
// in any order. The checks here pick out the values that are easy to damage unnoticed: the sum of
// the sizes, and texts whose trailing blanks are part of the value.
TEST(InstallSet, FiguresAndTextsWithTheirBlanks) {
  LoadInstallSet();
  int total = 0;
  // The record's arrays are read from index 1, so the loop runs up to and including EntryCount.
  for (int i = 1; i <= EntryCount; ++i) {
    total += InstallSet.EntrySizes[i];
    EXPECT_EQ(InstallSet.EntrySelected[i], 1) << i;
    EXPECT_FALSE(InstallSet.EntryNames[i].Empty()) << i;
  }
  // 345 + 12 + 3 + 1 + 35 + 3 + 5 + 26 + 7 + 5 = 442; a changed entry size has to be carried over
  // to this sum as well as to the table in the last test.
  EXPECT_EQ(total, 442);
  EXPECT_EQ(InstallSet.EntryNames[8].Str(), "MOTIFS.SYM");
  // The blank after the name is stored text, and the comparison fails if loading trims it.
  EXPECT_EQ(InstallSet.SamplesProgram.Str(), "QV21U.EXE ");
  EXPECT_EQ(InstallSet.LookingForText.Str(), "Looking for  ");
  EXPECT_EQ(std::strlen(MakersNotice), 27u);
  EXPECT_EQ(InstallSet.Locations[2].Str(), "C:\\QV21");
  EXPECT_EQ(InstallSet.ClosingLines[5].Str(), "  ");
}

// Help lines are shown in 68 columns: whatever lies beyond must be blanks.
TEST(InstallSet, HelpLinesFitTheirColumns) {
  LoadInstallSet();
  for (int page = 1; page <= 3; ++page)
    for (int line = 1; line <= 10; ++line) {
      const std::string text = InstallSet.HelpPages[page][line].Str();
      // A row that looks blank still holds at least one space, so an empty string here means that
      // a line was not filled in.
      EXPECT_FALSE(text.empty()) << page << "/" << line;
      // The start is capped at the text's own length: a line of 68 characters or fewer leaves
      // nothing to search and gives npos, while one of 70 has its characters at indexes 68 and 69
      // tested for blanks.
      const size_t shown = text.size() > 68 ? 68 : text.size();
      EXPECT_EQ(text.find_first_not_of(' ', shown), std::string::npos) << page << "/" << line;
    }
  EXPECT_EQ(InstallSet.HelpPages[1][7].Str(), "      field should be  A:\\");
  // This line is longer than the 68 columns, so it keeps the loop's check of the overhang from
  // passing on short lines alone.
  EXPECT_EQ(InstallSet.HelpPages[2][10].Size(), 70u);
  EXPECT_EQ(InstallSet.HelpPages[3][4].Str(), " ");
}

// The demo product's set as the installer has always carried it.
TEST(InstallSet, DefaultDescriptionGivesTheDemoSet) {
  // Sized by EntryCount, so a count below ten no longer compiles. The order matters, as row i - 1
  // is compared with entry i.
  const std::pair<const char*, int> entries[EntryCount] = {
      {"QV.EXE", 345},  {"QV.PCX", 12},   {"QV.PAT", 3},      {"QV.LIN", 1},    {"QV.HLP", 35},
      {"KELDA.FNT", 3}, {"TARNE.FNT", 5}, {"MOTIFS.SYM", 26}, {"KELDA.FOT", 7}, {"QV.CFG", 5}};
  const char* const sourceHelp[10] = {
      " Specify the Disk Drive and Directory where the original (source)  ",
      " copy of the program is located.  Usually, the installation program",
      " is started from the original diskette, so this field should already",
      " contain the correct drive and directory.   For example,             ",
      "  ",
      "   1. If the original diskette is currently in drive A, then this ",
      "      field should be  A:\\",
      "  ",
      "   2. If the original diskette is currently in drive B, then this ",
      "      field should be  B:\\",
  };
  const char* const destinationHelp[10] = {
      " Specify the Drive and directory to install the program on.  If the  ",
      " specified directory does not exist, it will be created.    ",
      "  ",
      " NOTE-1:  Multilevel directories will not be created.  For example,  ",
      " if a directory C:\\AS exists and C:\\AS\\PROG is specified, then the   ",
      " sub-directory C:\\AS\\PROG will be created.  If C:\\AS does not exist, ",
      " then C:\\AS\\PROG will not be created!  ",
      "  ",
      " NOTE-2:  The user will be prompted before any files in the selected ",
      " target directory will be over-written.                               ",
  };
  // Element 0 is a filler that is never compared: this table is indexed from 1 like the record,
  // unlike the help tables, which are read at line - 1.
  const char* const closing[8] = {
      "",
      "  If the installation process was successful, you should already be",
      "  at the Corvane Drive/Directory.  If Not, make sure you go ",
      "  to the Directory where the program was installed.  Then, at the DOS",
      "  prompt type  QV  and  Press [ENTER]  to start the program. ",
      "  ",
      "  (See the READ.ME file on the Corvane disk for last minute info!)",
      "  ",
  };

  LoadInstallSet();
  const InstallSetRecord& set = InstallSet;
  EXPECT_EQ(set.Version.Str(), "3.51");
  EXPECT_EQ(set.ArchiveName.Str(), "QV21.FLS");
  for (int i = 1; i <= EntryCount; ++i) {
    EXPECT_EQ(set.EntryNames[i].Str(), entries[i - 1].first) << i;
    EXPECT_EQ(set.EntrySizes[i], entries[i - 1].second) << i;
    EXPECT_EQ(set.EntrySelected[i], 1) << i;
  }
  EXPECT_EQ(set.Locations[1].Str(), "");
  EXPECT_EQ(set.Locations[2].Str(), "C:\\QV21");
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(set.ClosingLines[i].Str(), closing[i]) << i;
  EXPECT_EQ(set.MainExecutable.Str(), "QV.EXE");
  EXPECT_EQ(set.SamplesEnabled, 1);
  EXPECT_EQ(set.SamplesProgram.Str(), "QV21U.EXE ");
  for (int line = 1; line <= 10; ++line) {
    EXPECT_EQ(set.HelpPages[1][line].Str(), sourceHelp[line - 1]) << line;
    EXPECT_EQ(set.HelpPages[2][line].Str(), destinationHelp[line - 1]) << line;
    EXPECT_EQ(set.HelpPages[3][line].Str(), " ") << line;
  }
  EXPECT_EQ(set.FieldRows[1], 5);
  EXPECT_EQ(set.FieldRows[2], 6);
  EXPECT_EQ(set.ColumnAdjust, -1);
  EXPECT_EQ(set.RowAdjust, -1);
  EXPECT_EQ(set.CursorColumnBase, 28);
  EXPECT_EQ(set.TitleAttr, 0x4E);
  EXPECT_EQ(set.FrameAttr, 0x1E);
  EXPECT_EQ(set.LookingForText.Str(), "Looking for  ");
  EXPECT_STREQ(MakersNotice, "Built with the install kit.");
  // The installer's mark, and so arcpack check, sees the same set as before.
  EXPECT_EQ(InstallSetFingerprint(BuiltInSet), 0x56F08311u);
}

}  // namespace
