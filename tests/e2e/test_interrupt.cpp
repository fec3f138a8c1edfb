// Both programs interrupted under a real terminal - by the interrupt key,
// a request to terminate and a hang-up, at a prompt and while a member of a
// few megabytes is written - and the installer's short write on a full
// disk: no partial file stays behind, the exit code is the documented one,
// and the terminal is handed back (for the installer with its last screen).
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <cstdio>
#include <fstream>

#include "tests/e2e/install_session.h"

namespace {

constexpr uintmax_t BigSize = 8000000;

// How an interruption reaches the program, and the code it ends with.
struct Interruption {
  const char* Name;
  int Signal;  // SIGINT comes from the terminal's interrupt key, the others from kill
  int ExitCode;
};
const Interruption Interruptions[] = {
    {"interrupt key", SIGINT, 130},
    {"SIGTERM", SIGTERM, 143},
    {"SIGHUP", SIGHUP, 129},
};

void Deliver(TermSession* session, const Interruption& how) {
  if (how.Signal == SIGINT)
    TermSendText(session, "\x03");
  else
    TermKill(session, how.Signal);
}

void Pause(int ms) {
  timespec pause = {0, ms * 1000000L};
  nanosleep(&pause, nullptr);
}

// Words in an order that repeats little, so that the member takes a while
// to decode.
std::string BigText() {
  static const char* const words[] = {"drawing ", "layer ", "block ", "entity ", "polyline ",
                                      "circle ",  "arc ",   "text ",  "hatch ",  "dimension "};
  std::string data;
  data.reserve(BigSize + 16);
  uint32_t seed = 1;
  while (data.size() < BigSize) {
    seed = seed * 1103515245u + 12345u;
    data += words[(seed >> 16) % 10];
    if ((seed >> 8) % 23 == 0) data += std::to_string(seed % 100000);
  }
  data.resize(BigSize);
  return data;
}

bool RunQuietly(const std::string& command) {
  return std::system((command + " > /dev/null").c_str()) == 0;
}

// One archive for every test, made with arcpack on first use: QV.PCX of
// 8,000,000 bytes (method 10) and an archive comment.
struct BigArchiveFolder {
  fs::path Folder;
  ~BigArchiveFolder() {
    std::error_code error;
    if (!Folder.empty()) fs::remove_all(Folder, error);
  }
};

fs::path BigArchive() {
  static BigArchiveFolder made;
  if (made.Folder.empty()) {
    char pattern[] = "/tmp/kit_bigarc_XXXXXX";
    made.Folder = mkdtemp(pattern);
    WriteFile(made.Folder / "QV.PCX", BigText());
    WriteFile(made.Folder / "comment", "Sample drawings");
    if (!RunQuietly(KIT_BIN_DIR "/arcpack create -m 10 -c " + (made.Folder / "comment").string() +
                    " " + (made.Folder / "BIG.ARC").string() + " " +
                    (made.Folder / "QV.PCX").string()))
      return {};
  }
  return made.Folder / "BIG.ARC";
}

// The regular files below a folder, with their sizes.
std::vector<std::pair<std::string, uintmax_t>> FilesBelow(const fs::path& folder) {
  std::vector<std::pair<std::string, uintmax_t>> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file())
      files.emplace_back(entry.path().lexically_relative(folder).string(), entry.file_size());
  return files;
}

std::string Listing(const fs::path& folder) {
  std::string text;
  for (const auto& [name, size] : FilesBelow(folder))
    text += name + " " + std::to_string(size) + "\n";
  return text;
}

bool Stopped(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'T';
}

// Waits until a file below the folder holds some bytes, then stops the
// program there: what is sent before it goes on lands while the member is
// being written. Returns the size reached (0 when no file grew in time).
uintmax_t StopWhileWriting(TermSession* session, const fs::path& folder) {
  for (int waited = 0; waited < 20000; ++waited) {
    TermPump(session, 0);
    for (const auto& file : FilesBelow(folder)) {
      if (file.second == 0) continue;
      TermKill(session, SIGSTOP);
      for (int i = 0; i < 2000 && !Stopped(TermPid(session)); ++i) Pause(1);
      uintmax_t size = 0;
      for (const auto& now : FilesBelow(folder)) size = std::max(size, now.second);
      return size;
    }
    Pause(1);
  }
  return 0;
}

// Waits until the stopped program has the signal pending: the terminal
// raises its interrupt signal a moment after the key reaches it.
bool SignalPending(TermSession* session, int signal) {
  for (int waited = 0; waited < 5000; ++waited) {
    std::ifstream status("/proc/" + std::to_string(TermPid(session)) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("ShdPnd:", 0) != 0) continue;
      unsigned long long bits = std::stoull(line.substr(7), nullptr, 16);
      if (bits & (1ull << (signal - 1))) return true;
    }
    Pause(1);
  }
  return false;
}

// Sends the interruption to the program stopped by StopWhileWriting and
// lets it go on once the signal is there.
void DeliverAndContinue(TermSession* session, const Interruption& how) {
  Deliver(session, how);
  EXPECT_TRUE(SignalPending(session, how.Signal));
  TermKill(session, SIGCONT);
}

bool TerminalModesBack(TermSession* session) {
  unsigned modes = TermLocalModes(session);
  return (modes & ICANON) && (modes & ECHO);
}

// The installer.

class InstallInterruptTest : public InstallTest {
 protected:
  // QV21.FLS with QV.PCX of 8,000,000 bytes, the rest of the set missing.
  void MakeBigArchive() {
    fs::path archive = BigArchive();
    ASSERT_FALSE(archive.empty());
    fs::copy_file(archive, Folders.Disk / "QV21.FLS");
  }
  // The screen is back on the normal screen as the program left it, and the
  // shell goes on on a fresh line below it (the full screen moves up a row).
  void ExpectLastScreen() {
    EXPECT_NE(Screen().find("Destination:"), std::string::npos) << Screen();
    int column = -1, row = -1;
    TermCursor(Session, column, row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 24);
    EXPECT_TRUE(TermCursorBlock(Session));  // the terminal's own shape again
    EXPECT_TRUE(TerminalModesBack(Session));
  }
};

TEST_F(InstallInterruptTest, AtAPrompt) {
  for (const Interruption& how : Interruptions) {
    SCOPED_TRACE(how.Name);
    Start();
    ASSERT_TRUE(TermWaitText(Session, "Destination:", 5)) << Screen();
    ASSERT_TRUE(TermWaitCursor(Session, 28, 4)) << Screen();  // in the Source field
    Deliver(Session, how);
    EXPECT_EQ(WaitExitCode(Session), how.ExitCode);
    ExpectLastScreen();
    EXPECT_NE(TermRowText(Session, 4).find("Destination:"), std::string::npos) << Screen();
    TermClose(Session);
    Session = nullptr;
  }
}

// With the terminal's ISIG off, Ctrl-C reaches the program as byte 3.
TEST_F(InstallInterruptTest, InterruptKeyAsAByte) {
  TermLaunch launch;
  launch.Program = KIT_PROGRAM_DIR "/install";
  launch.Env = {{"DOS_DRIVES", "A " + Folders.Disk.string() + "; C " + Folders.Target.string()},
                {"DOS_FAST_DELAY", "1"}};
  launch.WorkDir = Folders.Disk.string();
  launch.SignalKeys = false;
  Session = TermStart(launch);
  ASSERT_NE(Session, nullptr);
  ASSERT_TRUE(TermWaitText(Session, "Destination:", 5)) << Screen();
  TermSendText(Session, "\x03");
  EXPECT_EQ(WaitExitCode(Session), 130);
  TermPump(Session, 100);
  ExpectLastScreen();
}

TEST_F(InstallInterruptTest, WhileAMemberIsWritten) {
  MakeBigArchive();
  for (const Interruption& how : Interruptions) {
    SCOPED_TRACE(how.Name);
    Start();
    ASSERT_TRUE(AcceptLocations(Session));
    uintmax_t reached = StopWhileWriting(Session, Folders.Target);
    ASSERT_GT(reached, 0u) << Screen();
    ASSERT_LT(reached, BigSize) << "the member was complete before the program was stopped";
    DeliverAndContinue(Session, how);
    EXPECT_EQ(WaitExitCode(Session), how.ExitCode);
    EXPECT_EQ(Listing(Folders.Target), "");
    EXPECT_NE(Screen().find("Expanding QV.PCX"), std::string::npos) << Screen();
    ExpectLastScreen();
    TermClose(Session);
    Session = nullptr;
    fs::remove_all(Folders.Target);
    fs::create_directories(Folders.Target);
  }
}

// A second signal before the first was acted on ends the program at once:
// the part written goes all the same, and the terminal is handed back in
// its own modes on the normal screen, without the last screen.
TEST_F(InstallInterruptTest, SecondSignalEndsAtOnce) {
  MakeBigArchive();
  Start();
  ASSERT_TRUE(AcceptLocations(Session));
  uintmax_t reached = StopWhileWriting(Session, Folders.Target);
  ASSERT_GT(reached, 0u) << Screen();
  ASSERT_LT(reached, BigSize) << "the member was complete before the program was stopped";
  TermSendText(Session, "\x03");
  ASSERT_TRUE(SignalPending(Session, SIGINT));
  TermKill(Session, SIGTERM);
  ASSERT_TRUE(SignalPending(Session, SIGTERM));
  TermKill(Session, SIGCONT);  // SIGINT is taken first, SIGTERM ends it
  EXPECT_EQ(WaitExitCode(Session), 143);
  EXPECT_EQ(Listing(Folders.Target), "");
  EXPECT_TRUE(TerminalModesBack(Session));
  EXPECT_EQ(TermRowText(Session, 1).find("Installation Pgm"), std::string::npos) << Screen();
}

// A member larger than its size in the install set meets a full disk: the
// run-time error stop, and the part written is gone.
TEST_F(InstallInterruptTest, ShortWriteOnAFullDisk) {
  MakeBigArchive();
  Start("-freesize 442K");
  ASSERT_TRUE(AcceptLocations(Session));
  EXPECT_EQ(WaitExitCode(Session, 30000), 101);
  EXPECT_TRUE(TermWaitText(Session, "Runtime error 101", -1, 0, 1000)) << Screen();
  EXPECT_EQ(Listing(Folders.Target), "");
  ExpectLastScreen();
}

// The self-extractor, started from its output folder on drive C:.

class SfxInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kit_sfxint_XXXXXX";
    Root = mkdtemp(pattern);
    Out = Root / "OUT";
    fs::create_directories(Out);
  }
  void TearDown() override {
    if (Session) TermClose(Session);
    std::error_code error;
    fs::remove_all(Root, error);
  }
  // QV21U.EXE with QV.PCX of 8,000,000 bytes and an archive comment.
  void Build() {
    fs::path archive = BigArchive();
    ASSERT_FALSE(archive.empty());
    ASSERT_TRUE(RunQuietly(KIT_BIN_DIR "/arcpack sfx " KIT_PROGRAM_DIR "/QV21U " +
                           archive.string() + " " + (Root / "QV21U.EXE").string()));
  }
  void Start(std::vector<std::string> args = {}, bool signalKeys = true) {
    TermLaunch launch;
    launch.Program = (Root / "QV21U.EXE").string();
    launch.Args = std::move(args);
    launch.Env = {{"DOS_DRIVES", "C " + Root.string()}};
    launch.WorkDir = Out.string();
    launch.SignalKeys = signalKeys;
    Session = TermStart(launch);
    ASSERT_NE(Session, nullptr);
  }
  // Ended with the code, the terminal's modes back, and the line the
  // program was on ended.
  void ExpectEnd(int code) {
    EXPECT_EQ(WaitExitCode(Session), code);
    EXPECT_TRUE(TerminalModesBack(Session));
    int column = -1, row = -1;
    TermCursor(Session, column, row);
    EXPECT_EQ(column, 0) << TermScreenDump(Session);
  }
  void Restart() {
    TermClose(Session);
    Session = nullptr;
  }

  fs::path Root, Out;
  TermSession* Session = nullptr;
};

TEST_F(SfxInterruptTest, AtTheQuestions) {
  Build();
  for (const Interruption& how : Interruptions) {
    SCOPED_TRACE(how.Name);
    Start();
    ASSERT_TRUE(TermWaitText(Session, "Continue? [Y/N]:")) << TermScreenDump(Session);
    Deliver(Session, how);
    ExpectEnd(how.ExitCode);
    EXPECT_EQ(Listing(Out), "");
    Restart();
  }
  // Ctrl-C as byte 3, from a terminal that does not turn it into SIGINT.
  Start({}, false);
  ASSERT_TRUE(TermWaitText(Session, "Continue? [Y/N]:")) << TermScreenDump(Session);
  TermSendText(Session, "x\x03");
  ExpectEnd(130);
  Restart();
  // The overwrite question: the old file stays as it was.
  WriteFile(Out / "QV.PCX", "old drawing");
  Start({"/N"});
  ASSERT_TRUE(TermWaitText(Session, "QV.PCX exists.  Overwrite it? [Y/N]:"))
      << TermScreenDump(Session);
  TermSendText(Session, "\x03");
  ExpectEnd(130);
  EXPECT_EQ(Listing(Out), "QV.PCX 11\n");
}

TEST_F(SfxInterruptTest, WhileAMemberIsWritten) {
  Build();
  for (const Interruption& how : Interruptions) {
    SCOPED_TRACE(how.Name);
    Start({"/N"});
    uintmax_t reached = StopWhileWriting(Session, Out);
    ASSERT_GT(reached, 0u) << TermScreenDump(Session);
    ASSERT_LT(reached, BigSize) << "the member was complete before the program was stopped";
    DeliverAndContinue(Session, how);
    ExpectEnd(how.ExitCode);
    EXPECT_EQ(Listing(Out), "");
    EXPECT_TRUE(TermWaitText(Session, "Expanding QV.PCX", -1, -1, 0)) << TermScreenDump(Session);
    Restart();
  }
}

}  // namespace
