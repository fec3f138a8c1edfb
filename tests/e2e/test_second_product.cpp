// A vendor's own product, as the README's recipe makes it: a description
// file of a made-up product whose names, sizes and texts all differ from the
// demo's, a build of the kit configured with it, arcpack disk from that
// build, and the installer from the disk installing the product with its
// own texts on every screen.
#include <stdlib.h>

#include <fstream>

#include "tests/e2e/install_session.h"
#include "tests/e2e/shell_command.h"

namespace {

// UTF-8 as the vendor writes it; the screens show code page 437 (é = 0x82).
const char Description[] =
    "# Fernhill Mapper, a made-up product\n"
    "[product]\n"
    "version = 2.0\n"
    "notice = \"Fernhill Mapping Works 1994\"\n"
    "archive = FM20.PAK\n"
    "destination = C:\\FERNMAP\n"
    "main executable = FM.EXE\n"
    "samples = yes\n"
    "samples program = FMSAMP.EXE\n"
    "looking for = \"Searching  \"\n"
    "title colour = 0x2F\n"
    "frame colour = 0x17\n"
    "[entries]\n"
    "FM.EXE = 120\n"
    "FM.OVL = 40\n"
    "FMFONT.DAT = 8\n"
    "FM.HLP = 20\n"
    "STENCIL.LIB = 15\n"
    "GRID.CFG = 2\n"
    "PLOT.DRV = 6\n"
    "SCREEN.DRV = 4\n"
    "README.TXT = 3\n"
    "FM.INI = 1\n"
    "[source help]\n"
    "1 = \" Where Fernhill Mapper's disk is: the drive and the folder.\"\n"
    "2 = \" R\xC3\xA9pertoire source.\"\n"
    "[destination help]\n"
    "1 = \" Where Fernhill Mapper goes.  A missing folder is made.\"\n"
    "[closing]\n"
    "1 = \"  Fernhill Mapper is installed.\"\n"
    "2 = \"  Type FM and press ENTER to start it.\"\n"
    "7 = \"  Maps for everyone.\"\n";

struct ProductFile {
  const char* Name;
  int Bytes;  // within the kilobytes the description plans
};
const ProductFile Files[] = {
    {"FM.EXE", 120 * 1024 - 7}, {"FM.OVL", 40 * 1024}, {"FMFONT.DAT", 8000}, {"FM.HLP", 20000},
    {"STENCIL.LIB", 15000},     {"GRID.CFG", 1500},    {"PLOT.DRV", 6000},   {"SCREEN.DRV", 4096},
    {"README.TXT", 3000},       {"FM.INI", 300}};
const char* const Samples[] = {"MAPS/TOWN.MAP", "GUIDE.TXT"};

// Made-up contents of some size: text that compresses somewhat.
std::string Contents(const std::string& name, int bytes) {
  std::string text;
  for (int i = 0; static_cast<int>(text.size()) < bytes; ++i)
    text += name + " line " + std::to_string(i * 7919 % 1000) + "\r\n";
  text.resize(static_cast<size_t>(bytes));
  return text;
}

class SecondProductTest : public InstallTest {
 protected:
  // The vendor's build: configured with the description, the three programs
  // built. It stays in the build folder, so that a later run only rebuilds.
  static void SetUpTestSuite() {
    const fs::path root = KIT_BIN_DIR "/second_product";
    fs::create_directories(root);
    const fs::path description = root / "fernhill.ini";
    if (ReadFile(description) != Description) WriteFile(description, Description);
    Build = new fs::path(root / "build");
    CommandResult configure =
        RunCommand(std::string(KIT_CMAKE_COMMAND " -S '" KIT_SOURCE_DIR "' -B ") + Quoted(*Build) +
                   " -G '" KIT_CMAKE_GENERATOR "' -DCMAKE_CXX_COMPILER='" KIT_CXX_COMPILER
                   "' -DCMAKE_BUILD_TYPE=Debug -DKIT_TESTS=OFF -DKIT_INSTALL_SET=" +
                   Quoted(description));
    BuildLog = new std::string(configure.Output);
    if (configure.ExitCode != 0) return;
    CommandResult build = RunCommand(KIT_CMAKE_COMMAND " --build " + Quoted(*Build) +
                                     " -j 2 --target kit_install QV21U arcpack");
    *BuildLog += build.Output;
    Built = build.ExitCode == 0;
  }
  static void TearDownTestSuite() {
    delete Build;
    delete BuildLog;
  }
  void SetUp() override {
    ASSERT_TRUE(Built) << "the vendor's build failed:\n" << *BuildLog;
    InstallTest::SetUp();
  }

  // The vendor's folder: the ten files, the samples and the comment.
  fs::path VendorFolder() {
    const fs::path vendor = Folders.Root / "vendor";
    fs::create_directories(vendor / "samples" / "MAPS");
    for (const ProductFile& file : Files)
      WriteFile(vendor / file.Name, Contents(file.Name, file.Bytes));
    for (const char* sample : Samples)
      WriteFile(vendor / "samples" / sample, Contents(sample, 2500));
    WriteFile(vendor / "comment.txt", "The maps of Fernhill Mapper.\n");
    return vendor;
  }

  static fs::path* Build;
  static std::string* BuildLog;
  static bool Built;
};

fs::path* SecondProductTest::Build = nullptr;
std::string* SecondProductTest::BuildLog = nullptr;
bool SecondProductTest::Built = false;

TEST_F(SecondProductTest, BuildsAChecksDiskAndInstallsWithItsOwnTexts) {
  // arcpack disk of the vendor's build makes and checks the product's disk.
  const fs::path vendor = VendorFolder();
  std::string command = "cd " + Quoted(vendor) + " && " + Quoted(*Build / "arcpack") +
                        " disk -c comment.txt --samples samples disk";
  for (const ProductFile& file : Files) command += std::string(" ") + file.Name;
  CommandResult disk = RunCommand(command);
  ASSERT_EQ(disk.ExitCode, 0) << disk.Output;
  EXPECT_NE(disk.Output.find(": the disk will install"), std::string::npos) << disk.Output;
  Folders.Disk = vendor / "disk";
  for (const char* name : {"install", "FM20.PAK", "FMSAMP.EXE"})
    EXPECT_TRUE(fs::exists(Folders.Disk / name)) << name;
  CommandResult help = RunCommand(Quoted(*Build / "arcpack") + " disk --help");
  EXPECT_NE(help.Output.find("\n  FM20.PAK   the ten files"), std::string::npos) << help.Output;
  EXPECT_NE(help.Output.find("\n  FMSAMP.EXE the self-extractor"), std::string::npos)
      << help.Output;
  // The demo's arcpack holds the disk to the demo's set, and refuses it.
  CommandResult demoCheck = RunCommand(KIT_BIN_DIR "/arcpack check " + Quoted(Folders.Disk));
  EXPECT_EQ(demoCheck.ExitCode, 1) << demoCheck.Output;
  EXPECT_NE(demoCheck.Output.find("install: an installer built for other files"), std::string::npos)
      << demoCheck.Output;

  // The samples program is away at first, so that its search line shows.
  const fs::path away = Folders.Root / "away";
  fs::create_directories(away);
  fs::rename(Folders.Disk / "FMSAMP.EXE", away / "FMSAMP.EXE");

  InstallOptions options;
  options.Program = Folders.Disk / "install";
  options.DiskFlags = "-t floppy";
  StartWith(options);
  ASSERT_TRUE(TermWaitText(Session, "Ovr", 7, 70)) << Screen();
  // The help box is drawn after the fields: wait for it before reading it.
  ASSERT_TRUE(TermWaitText(Session, " Where Fernhill Mapper's disk is", 11, 6)) << Screen();
  ASSERT_TRUE(TermWaitText(Session, " R\x82pertoire source. ", 12, 6)) << Screen();
  const std::string title = "   Installation Pgm Ver 2.0d   Fernhill Mapping Works 1994   ";
  EXPECT_EQ(TermRowText(Session, 1).substr(9, title.size()), title) << Screen();
  EXPECT_EQ(TermCellAttr(Session, 9, 1), 0x2F);
  EXPECT_EQ(TermCellAttr(Session, 0, 0), 0x17);
  EXPECT_EQ(TermRowText(Session, 5).substr(8, 30), "       Destination: C:\\FERNMAP");
  EXPECT_EQ(
      TermRowText(Session, 11).substr(6, 68),
      std::string(" Where Fernhill Mapper's disk is: the drive and the folder.").append(9, ' '));
  EXPECT_EQ(TermRowText(Session, 12).substr(6, 20), " R\x82pertoire source. ");
  Key(TermKey::Down);
  EXPECT_TRUE(
      TermWaitText(Session, " Where Fernhill Mapper goes.  A missing folder is made.", 11, 6))
      << Screen();
  EXPECT_TRUE(TermWaitText(Session, std::string(68, ' '), 12, 6)) << Screen();
  Key(TermKey::F10);

  ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
  EXPECT_TRUE(WaitLowerBox(Session, "Finished with Archive: FM20.PAK...")) << Screen();
  Key(TermKey::Esc);
  ASSERT_TRUE(WaitLowerBox(Session, " Press Any Key to Continue...")) << Screen();
  Type("x");
  ASSERT_TRUE(WaitLowerBox(Session, "Press Q to Quit")) << Screen();
  EXPECT_TRUE(WaitLowerBox(Session, "Searching  A:\\FMSAMP.EXE")) << Screen();
  fs::rename(away / "FMSAMP.EXE", Folders.Disk / "FMSAMP.EXE");
  Type("x");
  ASSERT_TRUE(TermWaitText(Session, "Continue? [Y/N]:", -1, 0)) << Screen();
  EXPECT_TRUE(TermWaitText(Session, "The maps of Fernhill Mapper.", -1, 0)) << Screen();
  Type("Y");
  ASSERT_TRUE(TermWaitText(Session, "Press Any Key to Continue...", -1, 0, 30000)) << Screen();
  Type(" ");
  ASSERT_EQ(WaitExitCode(Session, 20000), 0) << Screen();
  EXPECT_TRUE(TermWaitText(Session, "Finished...", 1, 0)) << Screen();
  EXPECT_EQ(TermRowText(Session, 4).find("  Fernhill Mapper is installed."), 0u) << Screen();
  EXPECT_EQ(TermRowText(Session, 5).find("  Type FM and press ENTER to start it."), 0u);
  EXPECT_EQ(TermRowText(Session, 10).find("  Maps for everyone."), 0u) << Screen();

  // The product's files and samples, in its own destination.
  const fs::path target = Folders.Target / "FERNMAP";
  for (const ProductFile& file : Files)
    EXPECT_EQ(ReadFile(target / file.Name), Contents(file.Name, file.Bytes)) << file.Name;
  EXPECT_EQ(ReadFile(target / "TOWN.MAP"), Contents("MAPS/TOWN.MAP", 2500));
  EXPECT_EQ(ReadFile(target / "GUIDE.TXT"), Contents("GUIDE.TXT", 2500));
}

}  // namespace
