// The self-extractor typed at a prompt, in a terminal: its help switch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// Packs one small text file into a self-extractor in a temporary folder, then runs that program in
// a terminal once for each spelling of the help switch. The exit code, the usage text and the
// number of entries left in the folder together show that help was given and the archive stayed
// packed.
TEST(SelfExtractorAtAPrompt, HelpShowsTheUsageAndExtractsNothing) {
  char pattern[] = "/tmp/kit_sfx_help_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  std::ofstream(dir / "A.TXT") << "a sample drawing\r\n";
  const std::string bin = KIT_BIN_DIR;
  // The && chain stops at the first step that fails, which the exit code then shows. Removing
  // A.TXT and S.ARC at the end matters for the count below: an extracted A.TXT would make it 2.
  const std::string build = "cd " + dir.string() + " && " + bin + "/arcpack create S.ARC A.TXT" +
                            " >/dev/null && " + bin + "/arcpack sfx " KIT_PROGRAM_DIR
                            "/QV21U S.ARC QV21U.EXE >/dev/null && rm A.TXT S.ARC";
  ASSERT_EQ(std::system(build.c_str()), 0);
  for (const char* word : {"/?", "--help"}) {
    SCOPED_TRACE(word);
    TermLaunch launch;
    launch.Program = (dir / "QV21U.EXE").string();
    // /W comes first, so help must win even after a valid switch has been read.
    launch.Args = {"/W", word};
    launch.WorkDir = dir.string();
    launch.Unset = {"DOS_DRIVES"};
    TermSession* session = TermStart(launch);
    ASSERT_NE(session, nullptr);
    int exitCode = -1;
    ASSERT_TRUE(TermWaitExit(session, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(TermWaitText(session, "Usage: QV21U.EXE [/W] [/P] [/N] [DIR]", 0, 0, 1000))
        << TermScreenDump(session);
    const std::string screen = TermScreenDump(session);
    for (const char* part :
         {"  /W  replace existing files without asking", "  /P  use the stored", "  /N  do not ask",
          "DIR", "Exit codes: 0 ", "1 a file failed", "2 not enough memory", "7 a disk error"})
      EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
    int entries = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 1) << "only the program itself: nothing extracted, no folder made";
    TermClose(session);
  }
  fs::remove_all(dir);
}

}  // namespace
