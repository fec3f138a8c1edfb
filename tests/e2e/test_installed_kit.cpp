// The kit as a user gets it: the build installed with cmake --install, or
// the Debian package made by cpack unpacked, into a temporary prefix. There
// arcpack is the only command; the installer and the self-extractor are in
// the payload folder, and arcpack, run from the prefix with no build folder
// on PATH, builds a disk from them that installs.
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "kit_version.h"
#include "tests/e2e/install_session.h"
#include "tests/e2e/shell_command.h"

namespace {

const char* const SetFiles[] = {"QV.EXE",    "QV.PCX",    "QV.PAT",     "QV.LIN",    "QV.HLP",
                                "KELDA.FNT", "TARNE.FNT", "MOTIFS.SYM", "KELDA.FOT", "QV.CFG"};

class InstalledKitTest : public InstallTest {
 protected:
  // Every file below the prefix, relative to it.
  std::vector<std::string> PrefixFiles(const fs::path& prefix) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix))
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), prefix).string());
    std::sort(files.begin(), files.end());
    return files;
  }

  // The installed layout, then a disk built by the installed arcpack from
  // the demo product, installed onto C:.
  void BuildAndInstallWith(const fs::path& prefix) {
    const std::vector<std::string> layout = {"bin/arcpack", KIT_PAYLOAD_DIR "/QV21U",
                                             KIT_PAYLOAD_DIR "/install"};
    std::vector<std::string> files = PrefixFiles(prefix);
    std::vector<std::string> programs;
    for (const std::string& file : files)
      if (file.rfind("share/", 0) != 0) programs.push_back(file);
    EXPECT_EQ(programs, layout);
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/arcpack.1.gz"))
        << ::testing::PrintToString(files);

    // The version of the build, in arcpack's --version and in the build
    // info that the payload programs carry.
    for (const char* program : {"install", "QV21U"}) {
      EXPECT_NE(ReadFile(prefix / KIT_PAYLOAD_DIR / program)
                    .find("@(#)" + std::string(program) + " " KIT_NAME " " KIT_VERSION),
                std::string::npos)
          << program;
    }
    CommandResult version = RunCommand(Quoted(prefix / "bin/arcpack") + " --version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Output, "arcpack (" KIT_NAME ") " KIT_VERSION "\n");

    // The bin folder of a real prefix holds another install (install(1)).
    WriteFile(prefix / "bin" / "install", "#!/bin/sh\nexit 0\n");
    fs::permissions(prefix / "bin" / "install", fs::perms::owner_all);

    fs::path vendor = Folders.Root / "vendor";
    fs::create_directories(vendor / "samples" / "SAMPLES");
    ASSERT_EQ(
        RunCommand(KIT_BIN_DIR "/demo_files " + Quoted(vendor / "files") + " >/dev/null").ExitCode,
        0);
    for (const char* sample : {"GEAR.QV", "HOUSE.QV", "SITEPLAN.QV"})
      fs::copy_file(vendor / "files" / "SAMPLES" / sample, vendor / "samples" / "SAMPLES" / sample);
    fs::copy_file(vendor / "files" / "MANUAL.TXT", vendor / "samples" / "MANUAL.TXT");
    WriteFile(vendor / "comment.txt", "The samples.\n");
    std::string command = "cd " + Quoted(vendor / "files") + " && PATH=" + Quoted(prefix / "bin") +
                          ":/usr/bin:/bin arcpack disk -q -c " + Quoted(vendor / "comment.txt") +
                          " --samples " + Quoted(vendor / "samples") + " " + Quoted(Folders.Disk);
    for (const char* name : SetFiles) command += std::string(" ") + name;
    CommandResult disk = RunCommand(command);
    ASSERT_EQ(disk.ExitCode, 0) << disk.Output;
    EXPECT_EQ(ReadFile(Folders.Disk / "install"), ReadFile(prefix / KIT_PAYLOAD_DIR / "install"));

    InstallOptions options;
    options.Program = Folders.Disk / "install";
    options.DiskFlags = "-t floppy";
    StartWith(options);
    ASSERT_TRUE(AcceptLocations(Session)) << Screen();
    ASSERT_TRUE(TermWaitText(Session, "Installation Completed", 23, -1, 30000)) << Screen();
    Key(TermKey::Esc);
    ASSERT_TRUE(WaitLowerBox(Session, " Press Any Key to Continue...")) << Screen();
    Type("x");
    ASSERT_TRUE(TermWaitText(Session, "Continue? [Y/N]:", -1, 0)) << Screen();
    Type("Y");
    ASSERT_TRUE(TermWaitText(Session, "Press Any Key to Continue...", -1, 0, 30000)) << Screen();
    Type(" ");
    ASSERT_EQ(WaitExitCode(Session, 20000), 0) << Screen();
    for (const char* name : SetFiles)
      EXPECT_EQ(ReadFile(Folders.Target / "QV21" / name), ReadFile(vendor / "files" / name))
          << name;
    EXPECT_EQ(ReadFile(Folders.Target / "QV21" / "GEAR.QV"),
              ReadFile(vendor / "files" / "SAMPLES" / "GEAR.QV"));
  }
};

TEST_F(InstalledKitTest, CmakeInstallTree) {
  fs::path prefix = Folders.Root / "prefix";
  CommandResult installed =
      RunCommand("cmake --install " KIT_BIN_DIR " --prefix " + Quoted(prefix) + " >/dev/null");
  ASSERT_EQ(installed.ExitCode, 0) << installed.Output;
  BuildAndInstallWith(prefix);
}

TEST_F(InstalledKitTest, DebianPackage) {
  fs::path packages = Folders.Root / "packages";
  CommandResult made = RunCommand("cpack --config " KIT_BIN_DIR "/CPackConfig.cmake -B " +
                                  Quoted(packages) + " >/dev/null");
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  fs::path deb;
  for (const fs::directory_entry& entry : fs::directory_iterator(packages))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty());
  CommandResult fields = RunCommand("dpkg-deb -f " + Quoted(deb) + " Package Version Depends");
  EXPECT_NE(fields.Output.find("Package: " KIT_NAME "\nVersion: " KIT_VERSION "\n"),
            std::string::npos)
      << fields.Output;
  EXPECT_NE(fields.Output.find("libncursesw6"), std::string::npos) << fields.Output;
  fs::path root = Folders.Root / "root";
  ASSERT_EQ(RunCommand("dpkg-deb -x " + Quoted(deb) + " " + Quoted(root)).ExitCode, 0);
  BuildAndInstallWith(root / "usr");
}

}  // namespace
