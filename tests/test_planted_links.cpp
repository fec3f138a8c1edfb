// Links planted in the output folder, leading out of the drive or staying in
// it: a file link, a folder link, a dangling link and links spelt in another
// case. Tried through the self-extractor (the real QV21U, with and without
// /W and /P) and through the installer's expander in-process. Nothing is
// ever written outside the drive, and every refused member is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arcpack/arc_writer.h"
#include "expand/expander.h"
#include "platform/console.h"
#include "platform/dos_errors.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tests/expander_drives.h"
#include "tests/key_script_guard.h"
#include "tests/sfx_harness.h"

namespace {

using namespace sfxtest;

// What a folder holds, below it too, links shown with their targets.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string line = fs::relative(e.path(), folder).string();
    if (e.is_symlink()) line += " -> " + fs::read_symlink(e.path()).string();
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool HasHiddenLeftover(const fs::path& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().rfind(".~", 0) == 0) return true;
  return false;
}

std::string Text(const fs::path& path) {
  Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// The outside folder with its one file, and links to it in OUT.
struct Planted {
  TempDir Outside;
  void Plant(const fs::path& out) {
    WriteFile(Outside.Path / "victim", ToBytes("original"));
    fs::create_symlink(fs::relative(Outside.Path / "victim", out), out / "KEEP.TXT");
    fs::create_symlink(Outside.Path / "victim", out / "case.txt");
    fs::create_symlink(Outside.Path / "ghost", out / "GHOST.TXT");
    fs::create_directory_symlink(Outside.Path, out / "SUB");
    // Inside the drive: a file link spelt in another case and a folder link.
    WriteFile(out / "REAL.TXT", ToBytes("real"));
    fs::create_symlink("REAL.TXT", out / "in.txt");
    fs::create_directory(out / "REALDIR");
    fs::create_directory_symlink("REALDIR", out / "indir");
  }
  void ExpectUntouched() {
    EXPECT_EQ(Listing(Outside.Path), std::vector<std::string>{"victim"});
    EXPECT_EQ(Text(Outside.Path / "victim"), "original");
  }
};

TEST(PlantedLinks, SelfExtractor) {
  Bytes arc;
  AddMember(arc, "KEEP.TXT", 2, ToBytes("keep"));
  AddMember(arc, "EVIL.TXT", 2, ToBytes("evil"));
  AddMember(arc, "GHOST.TXT", 2, ToBytes("ghost"));
  AddMember(arc, "CASE.TXT", 2, ToBytes("case"));
  AddMember(arc, "IN.TXT", 2, ToBytes("in"));
  AddMember(arc, "DEEP.TXT", 2, ToBytes("deep"));
  AddEnd(arc);
  AddExt(arc, ArcExtPath, 2, ToBytes("SUB\\"));
  AddExt(arc, ArcExtPath, 6, ToBytes("INDIR\\"));
  AddExtEnd(arc);
  struct Case {
    bool Overwrite, Paths;
  } const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Overwrite ? "/W " : "") + (c.Paths ? "/P" : ""));
    SfxBed bed;
    Planted planted;
    planted.Plant(bed.Out());
    ASSERT_EQ(bed.Build(arc), "");
    std::vector<std::string> args = {"C:\\OUT"};
    if (c.Overwrite) args.push_back("/W");
    if (c.Paths) args.push_back("/P");
    RunResult run = bed.Start(args, "yyyyyy");
    EXPECT_EQ(run.ExitCode, 0);
    std::vector<std::string> refused = {"KEEP.TXT", "GHOST.TXT", "CASE.TXT"};
    if (c.Paths) refused.push_back("SUB\\EVIL.TXT");
    for (const std::string& name : refused)
      EXPECT_NE(run.Output.find("Could not open C:\\OUT\\" + name + "\r\n"), std::string::npos)
          << name << "\n"
          << run.Output;
    EXPECT_EQ(Count(run.Output, "Could not open "), int(refused.size())) << run.Output;
    // Only the inside link stands for an existing file.
    EXPECT_EQ(Count(run.Output, " exists.  Overwrite it?"), c.Overwrite ? 0 : 1) << run.Output;
    planted.ExpectUntouched();
    // The inside link itself was replaced; the file it led to is as it was.
    EXPECT_FALSE(fs::is_symlink(bed.Out("in.txt")));
    EXPECT_EQ(Text(bed.Out("in.txt")), "in");
    EXPECT_EQ(Text(bed.Out("REAL.TXT")), "real");
    EXPECT_EQ(Text(bed.Out(c.Paths ? "REALDIR/DEEP.TXT" : "DEEP.TXT")), "deep");
    EXPECT_EQ(fs::exists(bed.Out("EVIL.TXT")), !c.Paths);
    for (const char* link : {"KEEP.TXT", "case.txt", "GHOST.TXT", "SUB", "indir"})
      EXPECT_TRUE(fs::is_symlink(bed.Out(link))) << link;
    EXPECT_FALSE(HasHiddenLeftover(bed.Dir.Path));
  }
}

std::string ScreenText() {
  std::string text;
  for (int row = 0; row < platform::ScreenRows; ++row) {
    for (int col = 0; col < platform::ScreenColumns; ++col)
      text += static_cast<char>(platform::VideoGet(col, row).Char);
    text += '\n';
  }
  return text;
}

TEST(PlantedLinks, InstallersExpander) {
  GuardScriptedKeys();
  struct Case {
    const char* Wanted;
    const char* Keys;
    const char* Shown;
  } const cases[] = {
      {"KEEP.TXT", "", "Could not create KEEP.TXT"},
      {"CASE.TXT", "", "Could not create CASE.TXT"},
      {"GHOST.TXT", "", "Could not create GHOST.TXT"},
      {"IN.TXT", "Y", "IN.TXT       exists.  Overwrite it [Y/N]:Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Wanted);
    TempDir root;
    fs::path disk = root.Path / "disk", target = root.Path / "target";
    fs::create_directories(disk);
    fs::create_directories(target);
    Planted planted;
    planted.Plant(target);
    std::vector<ArcMemberSpec> members(1);
    members[0].Name = c.Wanted;
    members[0].Data = ToBytes("from the archive");
    members[0].Packing = ArcPacking::LzwRle;
    WriteFile(disk / "TEST.ARC", BuildArcArchive(members, {}));
    std::string error;
    ASSERT_TRUE(StartExpanderDrives(disk, target, error)) << error;
    platform::KeyboardFeed(c.Keys);
    WantedName = c.Wanted;
    BarStep = 1;
    BarCounter = 1.0;
    ExpandArchive(LenString<255>("A:\\TEST.ARC"));
    platform::KeyboardClear();
    EXPECT_NE(ScreenText().find(c.Shown), std::string::npos) << ScreenText();
    planted.ExpectUntouched();
    EXPECT_EQ(Text(target / "REAL.TXT"), "real");
    EXPECT_FALSE(HasHiddenLeftover(root.Path));
    if (std::string(c.Wanted) == "IN.TXT") {
      EXPECT_FALSE(fs::is_symlink(target / "in.txt"));
      EXPECT_EQ(Text(target / "in.txt"), "from the archive");
    }
    // A destination folder that is a link out of the drive cannot be entered.
    EXPECT_EQ(platform::ChangeDirectory("C:\\SUB"), dos::AccessDenied);
  }
}

}  // namespace
