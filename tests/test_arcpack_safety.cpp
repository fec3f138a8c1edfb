// arcpack never loses a file: an output that is an input is refused, inputs
// that would collide are refused, and a write that fails or is interrupted
// leaves the old target as it was and no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "arcpack/safe_write.h"
#include "tests/sfx_harness.h"

namespace {

using namespace sfxtest;

std::string Arcpack() {
  return std::string(KIT_BIN_DIR) + "/arcpack";
}

// The names in a folder, temporary files included.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted to let two snapshots compare
  // with ==. It does not descend, so what lies inside SUB is not seen.
  std::sort(names.begin(), names.end());
  return names;
}

struct Bed {
  TempDir Dir;
  Bytes Config = ToBytes("[setup]\r\nunits=mm\r\n");
  // Archive is declared below, but every member is initialised before this body runs, so it is
  // already an empty buffer when AddMember appends to it.
  Bed() {
    WriteFile(Dir.Path / "QV.CFG", Config);
    WriteFile(Dir.Path / "QV.HLP", Text(3000));
    fs::create_directory(Dir.Path / "SUB");
    // The same last name as the file above but other contents, so the two collide only when
    // folders are left out of member names.
    WriteFile(Dir.Path / "SUB" / "QV.CFG", ToBytes("another"));
    AddMember(Archive, "A.TXT", 2, ToBytes("a"));
    AddEnd(Archive);
    WriteFile(Dir.Path / "SAMPLES.ARC", Archive);
    fs::copy_file(QvProgram(), Dir.Path / "QV21U");
    fs::create_symlink("QV.CFG", Dir.Path / "LINK.CFG");
  }
  RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(Arcpack(), args, Dir.Path, "");
  }
  Bytes Archive;
};

TEST(ArcpackSafety, OutputNamedAsAnInputIsRefused) {
  Bed bed;
  // create and zip name their output first, sfx names it last. Some outputs reach the input
  // through ./, a symbolic link or SUB/.., so comparing the name strings alone would let them
  // through.
  const std::vector<std::vector<std::string>> commands = {
      {"create", "QV.CFG", "QV.CFG"},
      {"create", "./QV.CFG", "QV.HLP", "QV.CFG"},
      {"create", "LINK.CFG", "QV.CFG"},
      {"create", "-c", "QV.CFG", "QV.CFG", "QV.HLP"},
      {"zip", "QV.HLP", "QV.HLP"},
      {"zip", "SUB/../QV.CFG", "QV.CFG"},
      {"sfx", "QV21U", "SAMPLES.ARC", "QV21U"},
      {"sfx", "QV21U", "SAMPLES.ARC", "./SAMPLES.ARC"},
  };
  std::vector<std::string> before = Names(bed.Dir.Path);
  for (const auto& args : commands) {
    RunResult run = bed.Run(args);
    EXPECT_EQ(run.ExitCode, 2) << args[0] << " " << args[1] << "\n" << run.Output;
    EXPECT_NE(run.Output.find("is the input"), std::string::npos) << run.Output;
  }
  EXPECT_EQ(ReadFile(bed.Dir.Path / "QV.CFG"), bed.Config);
  EXPECT_EQ(ReadFile(bed.Dir.Path / "QV.HLP"), Text(3000));
  EXPECT_EQ(ReadFile(bed.Dir.Path / "SAMPLES.ARC"), bed.Archive);
  EXPECT_EQ(ReadFile(bed.Dir.Path / "QV21U"), ReadFile(QvProgram()));
  EXPECT_EQ(Names(bed.Dir.Path), before);
}

TEST(ArcpackSafety, RepeatedInputsAreRefused) {
  Bed bed;
  struct Case {
    std::vector<std::string> Args;
    // 2 is a refused command, 1 an input that cannot be opened: qv.cfg does not find QV.CFG, as
    // file names are case-sensitive here.
    int Exit;
    const char* Says;
  } const cases[] = {
      {{"create", "OUT.ARC", "QV.CFG", "./QV.CFG"}, 2, "QV.CFG and ./QV.CFG are the same file"},
      {{"create", "OUT.ARC", "QV.CFG", "SUB/QV.CFG"},
       2,
       "QV.CFG and SUB/QV.CFG would both be the member QV.CFG"},
      {{"create", "OUT.ARC", "qv.cfg", "QV.HLP"}, 1, "cannot open qv.cfg"},
      {{"zip", "OUT.ZIP", "QV.HLP", "SUB/QV.CFG", "QV.CFG"},
       2,
       "SUB/QV.CFG and QV.CFG would both be the member QV.CFG"},
      {{"zip", "OUT.ZIP", "LINK.CFG", "QV.CFG"}, 2, "LINK.CFG and QV.CFG are the same file"},
  };
  // LINK.CFG and QV.CFG differ as names, so that refusal rests on file identity. QV.CFG and
  // SUB/QV.CFG are two files whose names meet once the folder is dropped.
  for (const Case& c : cases) {
    RunResult run = bed.Run(c.Args);
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Output;
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
  }
  EXPECT_FALSE(fs::exists(bed.Dir.Path / "OUT.ARC"));
  EXPECT_FALSE(fs::exists(bed.Dir.Path / "OUT.ZIP"));
  // With stored paths the two are different members.
  RunResult run = bed.Run({"create", "-p", "OUT.ARC", "QV.CFG", "SUB/QV.CFG"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

// A file size limit makes the write fail part-way: the old target stays.
TEST(ArcpackSafety, FailedWriteLeavesTheTargetAlone) {
  Bed bed;
  WriteFile(bed.Dir.Path / "BIG.BIN", Noise(200000, 3));
  const Bytes old = ToBytes("the old archive");
  const std::vector<std::vector<std::string>> commands = {
      {"create", "OLD", "BIG.BIN"},
      {"zip", "OLD", "BIG.BIN"},
      {"sfx", "QV21U", "SAMPLES.ARC", "OLD"},
  };
  for (const auto& args : commands) {
    WriteFile(bed.Dir.Path / "OLD", old);
    std::vector<std::string> before = Names(bed.Dir.Path);
    // ulimit counts in blocks, 512 bytes each by POSIX, so 20 allow 10240 bytes. It is set in a
    // shell to bind the child and not this process, and exec makes the exit code arcpack's own.
    std::string line = "ulimit -f 20; exec '" + Arcpack() + "'";
    for (const std::string& a : args) line += " '" + a + "'";
    RunResult run = RunProgram("/bin/sh", {"-c", line}, bed.Dir.Path, "");
    // Passing the limit raises SIGXFSZ, which kills a process by default; exit code 1 with a
    // message needs the program to outlive it.
    EXPECT_EQ(run.ExitCode, 1) << args[0] << "\n" << run.Output;
    EXPECT_NE(run.Output.find("cannot write OLD"), std::string::npos) << run.Output;
    EXPECT_EQ(ReadFile(bed.Dir.Path / "OLD"), old) << args[0];
    EXPECT_EQ(Names(bed.Dir.Path), before) << args[0];
  }
  // A device is written directly; a failure there is an error.
  RunResult full = bed.Run({"create", "/dev/full", "QV.CFG"});
  EXPECT_EQ(full.ExitCode, 1) << full.Output;
  EXPECT_NE(full.Output.find("cannot write /dev/full"), std::string::npos) << full.Output;
}

// A signal while the temporary file exists: it is removed, the program
// ends with 128 + the signal, and the target is untouched.
TEST(ArcpackSafety, InterruptedWriteLeavesTheTargetAlone) {
  TempDir dir;
  fs::path target = dir.Path / "OUT.ARC";
  WriteFile(target, ToBytes("old"));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    pid_t pid = fork();
    if (pid == 0) {
      AtomicWriteOptions options;
      options.Check = [signal](const std::string&, std::string&) {
        raise(signal);
        return true;
      };
      std::string error;
      WriteFileAtomically(target, Text(100000), error, options);
      // Reached only if the signal did not end the child; 0 then fails the check for 128 + signal.
      // _exit keeps the child from running the destructor of dir and the remaining tests.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by the signal itself would not count as exited. The code must come from an
    // exit: 130 for SIGINT (2), 143 for SIGTERM (15), 129 for SIGHUP (1).
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(ReadFile(target), ToBytes("old"));
    EXPECT_EQ(Names(dir.Path), std::vector<std::string>{"OUT.ARC"});
  }
}

TEST(ArcpackSafety, ReplacingKeepsPermissionsAndLinks) {
  Bed bed;
  fs::path out = bed.Dir.Path / "OUT.ARC";
  WriteFile(out, ToBytes("old"));
  // 0640 differs from the 0644 a new file gets under the usual umask 022 and from mkstemp's 0600,
  // so a mode that was not carried over shows.
  chmod(out.c_str(), 0640);
  fs::create_symlink("OUT.ARC", bed.Dir.Path / "OUT.LNK");
  RunResult run = bed.Run({"create", "OUT.LNK", "QV.CFG"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(fs::is_symlink(bed.Dir.Path / "OUT.LNK"));
  struct stat info {};
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The text "old" is no archive, so this passing shows that the new contents went through the
  // link into OUT.ARC.
  EXPECT_EQ(bed.Run({"test", "OUT.ARC"}).ExitCode, 0);

  // A folder is no target; nothing is written into or beside it.
  std::vector<std::string> before = Names(bed.Dir.Path);
  RunResult folder = bed.Run({"create", "SUB", "QV.CFG"});
  EXPECT_EQ(folder.ExitCode, 1) << folder.Output;
  EXPECT_EQ(Names(bed.Dir.Path), before);
}

}  // namespace
