// Distribution disks as a vendor makes them: arcpack check on the demo disk
// and on disks with one fault each, arcpack disk run as the README says in a
// fresh folder and the disk it builds installed for real, and
// scripts/make-demo-disk leaving alone folders it did not make.
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/e2e/install_session.h"
#include "tests/e2e/shell_command.h"

namespace {

const char* const SetFiles[] = {"QV.EXE",    "QV.PCX",    "QV.PAT",     "QV.LIN",    "QV.HLP",
                                "KELDA.FNT", "TARNE.FNT", "MOTIFS.SYM", "KELDA.FOT", "QV.CFG"};
const char* const SampleFiles[] = {"SAMPLES/HOUSE.QV", "SAMPLES/GEAR.QV", "SAMPLES/SITEPLAN.QV",
                                   "MANUAL.TXT"};

// Runs a shell command in a folder, with the build's programs first on PATH.
CommandResult RunIn(const fs::path& folder, const std::string& command) {
  return RunCommand("cd '" + folder.string() +
                    "' && PATH='" KIT_BIN_DIR "':/usr/bin:/bin; export PATH; " + command);
}

void FlipByte(const fs::path& file, size_t fromEnd) {
  std::string bytes = ReadFile(file);
  bytes[bytes.size() - fromEnd] ^= 0x5A;
  WriteFile(file, bytes);
}

// The command lines of the README's section on building a disk: its first
// indented block.
std::string ReadmeDiskCommand() {
  std::istringstream readme(ReadFile(KIT_SOURCE_DIR "/README.md"));
  std::string line, command;
  bool inSection = false;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Building a distribution disk";
    if (!inSection) continue;
    if (line.rfind("    ", 0) == 0)
      command += line.substr(4) + "\n";
    else if (!command.empty())
      break;
  }
  return command;
}

std::string FileList() {
  std::string list;
  for (const char* name : SetFiles) list += std::string(" ") + name;
  return list;
}

class DiskTest : public InstallTest {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/kit_disks_XXXXXX";
    Demo = new fs::path(mkdtemp(pattern));
    DemoMade = RunIn(KIT_SOURCE_DIR, "scripts/make-demo-disk '" KIT_BIN_DIR "' '" + Demo->string() +
                                         "' > /dev/null")
                   .ExitCode == 0;
  }
  static void TearDownTestSuite() {
    std::error_code error;
    fs::remove_all(*Demo, error);
    delete Demo;
  }
  void SetUp() override {
    ASSERT_TRUE(DemoMade) << "scripts/make-demo-disk failed";
    InstallTest::SetUp();
  }

  // A vendor's folder: the ten files, the samples folder and the comment.
  fs::path VendorFolder() {
    fs::path vendor = Folders.Root / "vendor";
    fs::create_directories(vendor / "samples" / "SAMPLES");
    const fs::path files = *Demo / "files";
    for (const char* name : SetFiles) fs::copy_file(files / name, vendor / name);
    for (const char* name : SampleFiles) fs::copy_file(files / name, vendor / "samples" / name);
    WriteFile(vendor / "comment.txt", "The vendor's samples.\n");
    return vendor;
  }

  static fs::path* Demo;
  static bool DemoMade;
};

fs::path* DiskTest::Demo = nullptr;
bool DiskTest::DemoMade = false;

// A copy of the demo disk with one fault, the check's arguments, and what
// the check must say about it.
struct DiskFault {
  const char* What;
  std::function<void(const fs::path& disk, const fs::path& files)> Make;
  std::string CheckArgs;
  std::string Expected;
};

TEST_F(DiskTest, CheckPassesTheDemoDiskAndNamesEachFault) {
  const fs::path demoDisk = *Demo / "disk";
  // Diskettes just large enough for the installer and the archive, with the
  // samples program on a second one.
  uintmax_t first = 0;
  for (const char* name : {"install", "QV21.FLS", "READ.ME"})
    first += fs::file_size(demoDisk / name);
  const std::string floppy = std::to_string((first + 1023) / 1024);
  const std::string tooSmall = std::to_string((first + 1023) / 1024 - 1);
  ASSERT_GT(std::stoul(tooSmall) * 1024, fs::file_size(demoDisk / "QV21U.EXE"));
  for (const std::string& args : {std::string(), "--floppy " + floppy + " "}) {
    CommandResult good = RunIn(Folders.Root, "arcpack check " + args + demoDisk.string());
    EXPECT_EQ(good.ExitCode, 0) << good.Output;
    EXPECT_NE(good.Output.find(": the disk will install"), std::string::npos) << good.Output;
  }
  // -v names each file of the set with the room planned for it, and each sample.
  CommandResult verbose = RunIn(Folders.Root, "arcpack check -v " + demoDisk.string());
  EXPECT_EQ(verbose.ExitCode, 0) << verbose.Output;
  EXPECT_NE(verbose.Output.find("QV21.FLS: QV.CFG, "), std::string::npos) << verbose.Output;
  EXPECT_NE(verbose.Output.find(" KB planned"), std::string::npos) << verbose.Output;
  EXPECT_NE(verbose.Output.find("QV21U.EXE: SAMPLES\\"), std::string::npos) << verbose.Output;

  // Rebuilds the archive from the demo's files with extra arguments in front.
  auto repack = [](const fs::path& disk, const fs::path& files, const std::string& args) {
    CommandResult made =
        RunIn(files, "arcpack create '" + (disk / "QV21.FLS").string() + "' " + args);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  };
  // The installer reads ZIP archives of shrunk and imploded members too, and
  // finds the disk's names without regard to case.
  {
    fs::path zipDisk = Folders.Root / "zipdisk";
    fs::copy(demoDisk, zipDisk);
    fs::remove(zipDisk / "QV21.FLS");
    fs::rename(zipDisk / "QV21U.EXE", zipDisk / "qv21u.exe");
    CommandResult made = RunIn(
        *Demo / "files", "arcpack zip '" + (zipDisk / "qv21.fls").string() + "'" + FileList());
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    CommandResult good = RunIn(Folders.Root, "arcpack check " + zipDisk.string());
    EXPECT_EQ(good.ExitCode, 0) << good.Output;
  }
  const DiskFault faults[] = {
      {"install missing", [](auto& disk, auto&) { fs::remove(disk / "install"); }, "",
       "install: missing"},
      {"install is another program",
       [](auto& disk, auto&) {
         fs::copy_file(KIT_BIN_DIR "/arcpack", disk / "install",
                       fs::copy_options::overwrite_existing);
       },
       "", "install: not the installer"},
      {"an entry missing",
       [&](auto& disk, auto& files) {
         repack(disk, files,
                "QV.EXE QV.PCX QV.PAT QV.LIN QV.HLP KELDA.FNT TARNE.FNT MOTIFS.SYM QV.CFG");
       },
       "", "QV21.FLS: KELDA.FOT is missing"},
      {"an entry stored",
       [&](auto& disk, auto& files) {
         repack(disk, files,
                "QV.EXE QV.PCX QV.PAT QV.LIN QV.HLP KELDA.FNT TARNE.FNT MOTIFS.SYM KELDA.FOT -m 2 "
                "QV.CFG");
       },
       "", "QV21.FLS: QV.CFG is packed with"},
      {"an entry larger than its kilobytes",
       [&](auto& disk, auto& files) {
         fs::path big = disk.parent_path() / "big";
         fs::create_directories(big);
         for (const char* name : SetFiles) fs::copy_file(files / name, big / name);
         WriteFile(big / "QV.CFG", std::string(5 * 1024 + 1, 'c'));
         repack(disk, big, FileList());
       },
       "", "QV21.FLS: QV.CFG expands to 5121 bytes, more than the 5 KB"},
      {"a damaged member", [](auto& disk, auto&) { FlipByte(disk / "QV21.FLS", 100); }, "",
       "QV21.FLS: QV.CFG: "},
      {"the samples program missing", [](auto& disk, auto&) { fs::remove(disk / "QV21U.EXE"); }, "",
       "QV21U.EXE: missing"},
      {"the samples archive damaged", [](auto& disk, auto&) { FlipByte(disk / "QV21U.EXE", 3000); },
       "", "QV21U.EXE: SITEPLAN.QV: "},
      {"a sample named as an installed file",
       [](auto& disk, auto& files) {
         CommandResult made = RunIn(
             files, "arcpack create -s s.arc QV.CFG MANUAL.TXT && arcpack sfx '" KIT_PROGRAM_DIR
                    "/QV21U' s.arc '" +
                        (disk / "QV21U.EXE").string() + "' && rm s.arc");
         ASSERT_EQ(made.ExitCode, 0) << made.Output;
       },
       "", "QV21U.EXE: the sample QV.CFG has the name of an installed file"},
      {"diskettes too small", [](auto&, auto&) {}, "--floppy " + tooSmall + " ",
       "--floppy " + tooSmall + ": install, QV21.FLS and the other files take"},
  };
  for (const DiskFault& fault : faults) {
    SCOPED_TRACE(fault.What);
    fs::path disk = Folders.Root / "disk";
    fs::remove_all(disk);
    fs::copy(demoDisk, disk);
    ASSERT_NO_FATAL_FAILURE(fault.Make(disk, *Demo / "files"));
    CommandResult result =
        RunIn(Folders.Root, std::string("arcpack check ") + fault.CheckArgs + disk.string());
    EXPECT_EQ(result.ExitCode, 1) << result.Output;
    EXPECT_NE(result.Output.find(fault.Expected), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find(": 1 problem;"), std::string::npos) << result.Output;
  }
}

// The README's command, exactly as written, in a folder of the vendor's
// files; then the disk it made installs all ten files and the samples.
TEST_F(DiskTest, ReadmeCommandBuildsADiskThatInstalls) {
  const std::string command = ReadmeDiskCommand();
  ASSERT_NE(command.find("arcpack disk"), std::string::npos) << command;
  fs::path vendor = VendorFolder();
  CommandResult made = RunIn(vendor, command);
  ASSERT_EQ(made.ExitCode, 0) << command << made.Output;
  EXPECT_NE(made.Output.find("the disk will install"), std::string::npos) << made.Output;

  Folders.Disk = vendor / "disk";
  InstallOptions options;
  options.Program = Folders.Disk / "install";
  options.DiskFlags = "-t floppy";
  StartWith(options);
  ASSERT_TRUE(AcceptLocations(Session));
  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
  Key(TermKey::Esc);
  ASSERT_TRUE(WaitLowerBox(Session, " Press Any Key to Continue...")) << Screen();
  Type("x");
  ASSERT_TRUE(TermWaitText(Session, "The vendor's samples.", -1, 0)) << Screen();
  ASSERT_TRUE(TermWaitText(Session, "Continue? [Y/N]:", -1, 0)) << Screen();
  Type("Y");
  ASSERT_TRUE(TermWaitText(Session, "Press Any Key to Continue...", -1, 0, 30000)) << Screen();
  Type(" ");
  ASSERT_EQ(WaitExitCode(Session, 20000), 0) << Screen();

  const fs::path target = Folders.Target / "QV21";
  for (const char* name : SetFiles)
    EXPECT_TRUE(ReadFile(target / name) == ReadFile(vendor / name)) << name;
  for (const char* name : SampleFiles)
    EXPECT_TRUE(ReadFile(target / fs::path(name).filename()) == ReadFile(vendor / "samples" / name))
        << name;
}

TEST_F(DiskTest, DiskRefusesWhatCannotMakeAWorkingDisk) {
  fs::path vendor = VendorFolder();
  WriteFile(vendor / "README.TXT", "not in the set");
  const std::string all = FileList();
  struct Case {
    std::string Args;
    int ExitCode;
    const char* Expected;
  } const cases[] = {
      {"out QV.EXE QV.PCX", 2, "missing: QV.PAT QV.LIN"},
      {"out" + all + " README.TXT", 2, "README.TXT is not one of the install set's files"},
      {"out" + all + " ./QV.CFG", 2, "QV.CFG and ./QV.CFG are both QV.CFG"},
      {"--samples samples samples/out" + all, 2, "lies in the samples folder"},
      {"--bogus out" + all, 2, "unknown option --bogus"},
      {"-c", 2, "-c needs a value"},
      {"-c nothere.txt out" + all, 3, "nothere.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    CommandResult result = RunIn(vendor, "arcpack disk " + c.Args);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Output;
    EXPECT_NE(result.Output.find(c.Expected), std::string::npos) << result.Output;
    EXPECT_FALSE(fs::exists(vendor / "out")) << result.Output;
  }
  // Without a payload folder, the installer and the self-extractor come
  // from arcpack's own folder.
  fs::create_directories(vendor / "lone");
  fs::copy_file(KIT_BIN_DIR "/arcpack", vendor / "lone" / "arcpack");
  CommandResult lone = RunIn(vendor, "lone/arcpack disk out" + all);
  EXPECT_EQ(lone.ExitCode, 3) << lone.Output;
  EXPECT_NE(
      lone.Output.find("no install in arcpack's program folder: " + (vendor / "lone").string()),
      std::string::npos)
      << lone.Output;
  EXPECT_FALSE(fs::exists(vendor / "out"));
  // ARCPACK_PROGRAMS names the folder they are taken from.
  CommandResult named =
      RunIn(vendor, "ARCPACK_PROGRAMS='" KIT_PROGRAM_DIR "' lone/arcpack disk -q out" + all);
  EXPECT_EQ(named.ExitCode, 0) << named.Output;
  EXPECT_EQ(ReadFile(vendor / "out" / "install"), ReadFile(KIT_PROGRAM_DIR "/install"));
  fs::remove_all(vendor / "out");

  // A disk file that is one of the inputs is not written over.
  fs::create_directories(vendor / "out");
  WriteFile(vendor / "out" / "QV21.FLS", "the vendor's notes");
  CommandResult result = RunIn(vendor, "arcpack disk -c out/QV21.FLS out" + all);
  EXPECT_EQ(result.ExitCode, 3) << result.Output;
  EXPECT_EQ(ReadFile(vendor / "out" / "QV21.FLS"), "the vendor's notes");
  EXPECT_FALSE(fs::exists(vendor / "out" / "install"));
}

// The script's output folder is removed only when an earlier run made it.
TEST_F(DiskTest, MakeDemoDiskRemovesOnlyItsOwnWork) {
  const std::string script = "scripts/make-demo-disk '" KIT_BIN_DIR "' ";
  fs::path foreign = Folders.Root / "mine";
  fs::create_directories(foreign / ".git");
  WriteFile(foreign / "notes.txt", "keep");
  CommandResult refused = RunIn(KIT_SOURCE_DIR, script + "'" + foreign.string() + "'");
  EXPECT_NE(refused.ExitCode, 0) << refused.Output;
  EXPECT_NE(refused.Output.find("refusing to remove it"), std::string::npos) << refused.Output;
  EXPECT_EQ(ReadFile(foreign / "notes.txt"), "keep");
  EXPECT_TRUE(fs::exists(foreign / ".git"));
  EXPECT_FALSE(fs::exists(foreign / "disk"));

  // A folder of its own is made again from scratch.
  fs::path own = Folders.Root / "own";
  ASSERT_EQ(RunIn(KIT_SOURCE_DIR, script + "'" + own.string() + "' >/dev/null").ExitCode, 0);
  WriteFile(own / "disk" / "STALE.TMP", "old");
  CommandResult again = RunIn(KIT_SOURCE_DIR, script + "'" + own.string() + "'");
  EXPECT_EQ(again.ExitCode, 0) << again.Output;
  EXPECT_FALSE(fs::exists(own / "disk" / "STALE.TMP"));
  EXPECT_TRUE(fs::exists(own / "disk" / "QV21.FLS"));
}

}  // namespace
