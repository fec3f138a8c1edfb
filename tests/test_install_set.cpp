// The built-in install set: the texts survive the widths they are stored and
// shown in, and the figures the flow relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/install_set.h"

namespace {

TEST(InstallSet, FiguresAndTextsWithTheirBlanks) {
  LoadInstallSet();
  int total = 0;
  for (int i = 1; i <= EntryCount; ++i) {
    total += InstallSet.EntrySizes[i];
    EXPECT_EQ(InstallSet.EntrySelected[i], 1) << i;
    EXPECT_FALSE(InstallSet.EntryNames[i].Empty()) << i;
  }
  EXPECT_EQ(total, 442);
  EXPECT_EQ(InstallSet.EntryNames[8].Str(), "MOTIFS.SYM");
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
      EXPECT_FALSE(text.empty()) << page << "/" << line;
      const size_t shown = text.size() > 68 ? 68 : text.size();
      EXPECT_EQ(text.find_first_not_of(' ', shown), std::string::npos) << page << "/" << line;
    }
  EXPECT_EQ(InstallSet.HelpPages[1][7].Str(), "      field should be  A:\\");
  EXPECT_EQ(InstallSet.HelpPages[2][10].Size(), 70u);
  EXPECT_EQ(InstallSet.HelpPages[3][4].Str(), " ");
}

}  // namespace
