// Drive map parsing, DOS path resolution, current directories, and the map
// text handed to child programs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/dos_errors.h"
#include "platform/drives.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Exercises the drive layer on real folders under a temporary root. Map text is parsed into a
// DriveMap, DrivesSetMap installs it, and DOS paths are then resolved through it to host paths and
// back. The installed map, with its current drive and a current directory per drive, is shared by
// the whole process, so a test must install its own before it resolves anything. The DrivesInit
// tests set the environment and the working folder first, because the map is built from them. Host
// paths are compared as strings, which is why the root is made canonical when it is created.
std::string MakeTempDir() {
  char tmpl[] = "/tmp/kit_drives_XXXXXX";
  char* dir = mkdtemp(tmpl);
  EXPECT_NE(dir, nullptr);
  char real[PATH_MAX];
  return realpath(dir, real) ? real : dir;
}

void Touch(const std::string& path) {
  std::ofstream(path) << "x";
}

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = MakeTempDir();
    A = Root + "/a";
    C = Root + "/c files";
    fs::create_directories(A + "/Data");
    fs::create_directories(C + "/Sub Dir");
    Touch(A + "/ReadMe.TXT");
    Touch(A + "/DUP");
    // DUP and dup are two files, so the temporary folder has to be on a file system that tells
    // case apart.
    Touch(A + "/dup");
    Touch(A + "/Data/Inner.bin");
    DriveMap map;
    std::string error;
    // The folders must exist by now, since the parser refuses a clause whose folder is missing.
    // The quotes keep the blank in "c files" inside one word.
    ASSERT_TRUE(ParseDriveMap("A " + A + "; C \"" + C + "\"", map, error)) << error;
    map.CurrentDrive = 0;
    // This replaces the map of an earlier test together with its current directories, so relative
    // names start at the root of A: again.
    DrivesSetMap(map);
  }
  void TearDown() override { fs::remove_all(Root); }

  std::string Root, A, C;
};

TEST_F(DrivesTest, ResolvesDosPaths) {
  struct Case {
    const char* Dos;
    uint16_t Error;
    const char* Host;  // below Root
    int Drive;
  } cases[] = {
      {"A:\\README.TXT", dos::Ok, "/a/ReadMe.TXT", 0},
      {"a:/readme.txt", dos::Ok, "/a/ReadMe.TXT", 0},
      {"README.TXT", dos::Ok, "/a/ReadMe.TXT", 0},
      {"\\data\\INNER.BIN", dos::Ok, "/a/Data/Inner.bin", 0},
      {"A:\\", dos::Ok, "/a", 0},
      {"A:", dos::Ok, "/a", 0},
      {"A:\\.\\DATA\\.\\", dos::Ok, "/a/Data", 0},
      // '..' stops at the root of the drive.
      {"A:\\..\\..\\README.TXT", dos::Ok, "/a/ReadMe.TXT", 0},
      {"A:\\DATA\\..\\..\\DATA\\INNER.BIN", dos::Ok, "/a/Data/Inner.bin", 0},
      // A missing last name keeps its spelling, trailing blanks dropped.
      {"A:\\DATA\\New.Txt  ", dos::Ok, "/a/Data/New.Txt", 0},
      {"A:\\DATA  \\INNER.BIN", dos::Ok, "/a/Data/Inner.bin", 0},
      // The exact spelling wins over a case-insensitive one.
      {"A:\\DUP", dos::Ok, "/a/DUP", 0},
      {"A:\\dup", dos::Ok, "/a/dup", 0},
      {"C:\\SUB DIR", dos::Ok, "/c files/Sub Dir", 2},
      {"c:sub dir\\x", dos::Ok, "/c files/Sub Dir/x", 2},
      {"A:\\NOSUCH\\X.TXT", dos::PathNotFound, nullptr, 0},
      {"A:\\README.TXT\\X", dos::PathNotFound, nullptr, 0},
      {"Q:\\X", dos::InvalidDrive, nullptr, 16},
      {"1:\\X", dos::InvalidDrive, nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string host;
    int drive = -1;
    EXPECT_EQ(ResolveDosPath(c.Dos, host, &drive), c.Error) << c.Dos;
    // Rows that must fail have no host path, and what the call leaves in host is then not looked
    // at.
    if (c.Host) {
      EXPECT_EQ(host, Root + c.Host) << c.Dos;
    }
    // Q is a letter, so its number 16 comes back although no folder is mapped there. 1 is no
    // letter and has no number, so its row holds 0 and skips this check.
    if (c.Error != dos::InvalidDrive || c.Drive) {
      EXPECT_EQ(drive, c.Drive) << c.Dos;
    }
  }
}

TEST_F(DrivesTest, ResolvesTheParentOnly) {
  std::string folder, name;
  // Only the folder part is looked up on the host. The last name comes back as typed, wildcards
  // included, less its trailing blank, and need not exist.
  EXPECT_EQ(ResolveDosParent("a:\\data\\*.BIN ", folder, name), dos::Ok);
  EXPECT_EQ(folder, A + "/Data");
  EXPECT_EQ(name, "*.BIN");
  // A root has no last name, so the root itself is the folder and the name is empty. This is still
  // a success.
  EXPECT_EQ(ResolveDosParent("A:\\", folder, name), dos::Ok);
  EXPECT_EQ(folder, A);
  EXPECT_EQ(name, "");
  EXPECT_EQ(ResolveDosParent("A:\\NOSUCH\\NEW", folder, name), dos::PathNotFound);
}

// Links planted in drive A:. Those that lead out of its folder are refused
// at any level and in any spelling; those that stay inside are followed for
// folders, and at the last name come back as the link's own entry (which
// creating replaces) or, for opening, as the file they lead to.
TEST_F(DrivesTest, LinksOutsideTheDriveAreRefused) {
  std::string outside = Root + "/outside";
  fs::create_directories(outside + "/Deeper");
  Touch(outside + "/victim");
  fs::create_directory_symlink(outside, A + "/Out");         // folder out (absolute)
  fs::create_symlink("../outside/victim", A + "/Victim");    // file out (relative)
  fs::create_symlink(outside + "/nothing", A + "/Ghost");    // dangling out
  // Seen from /a/Data, the two steps up reach the root of the test, so this leads to /outside/x.
  fs::create_symlink("../../outside/x", A + "/Data/Climb");  // out from a lower level
  // Leaves the drive, comes back and leaves again: from /a up to the root, down to /a/Data, two up
  // to the root, then /outside. A check of the first step alone would not settle where it ends.
  fs::create_symlink("../a/Data/../../outside", A + "/Twisty");
  fs::create_directory_symlink(A + "/Data", A + "/Alias");  // folder in
  fs::create_symlink("Data/Inner.bin", A + "/Short");       // file in
  fs::create_symlink("Data/New.bin", A + "/Later");         // dangling in
  fs::create_symlink("Loop", A + "/Loop");                  // cannot be told
  struct Case {
    const char* Dos;
    uint16_t Error;
    const char* Entry;   // ResolveDosPath, below Root
    const char* Target;  // ResolveDosTarget, below Root
  } cases[] = {
      {"A:\\OUT", dos::AccessDenied, nullptr, nullptr},
      {"A:\\out\\VICTIM", dos::AccessDenied, nullptr, nullptr},
      {"A:\\OUT\\DEEPER\\NEW.TXT", dos::AccessDenied, nullptr, nullptr},
      {"A:\\victim", dos::AccessDenied, nullptr, nullptr},
      {"A:\\GHOST", dos::AccessDenied, nullptr, nullptr},
      {"A:\\DATA\\CLIMB", dos::AccessDenied, nullptr, nullptr},
      {"A:\\TWISTY\\VICTIM", dos::AccessDenied, nullptr, nullptr},
      {"A:\\LOOP", dos::AccessDenied, nullptr, nullptr},
      {"A:\\ALIAS\\INNER.BIN", dos::Ok, "/a/Alias/Inner.bin", "/a/Alias/Inner.bin"},
      {"A:\\alias\\alias.new", dos::Ok, "/a/Alias/alias.new", "/a/Alias/alias.new"},
      {"A:\\SHORT", dos::Ok, "/a/Short", "/a/Data/Inner.bin"},
      {"A:\\LATER", dos::Ok, "/a/Later", "/a/Data/New.bin"},
  };
  for (const Case& c : cases) {
    std::string entry, target;
    EXPECT_EQ(ResolveDosPath(c.Dos, entry), c.Error) << c.Dos;
    // Both resolvers must refuse the same links; they differ only at the last name. SHORT gives
    // the link /a/Short as entry and /a/Data/Inner.bin as target. ALIAS\INNER.BIN gives one path
    // for both, because there the link is a folder on the way.
    EXPECT_EQ(ResolveDosTarget(c.Dos, target), c.Error) << c.Dos;
    if (c.Entry) {
      EXPECT_EQ(entry, Root + c.Entry) << c.Dos;
      EXPECT_EQ(target, Root + c.Target) << c.Dos;
    }
  }
  std::string folder, name;
  EXPECT_EQ(ResolveDosParent("A:\\Out\\NEW", folder, name), dos::AccessDenied);
  EXPECT_EQ(ResolveDosParent("A:\\ALIAS\\NEW", folder, name), dos::Ok);
  EXPECT_EQ(folder, A + "/Alias");
  EXPECT_EQ(ChangeDirectory("A:\\OUT"), dos::AccessDenied);
  EXPECT_EQ(ChangeDirectory("A:\\OUT\\DEEPER"), dos::AccessDenied);
  // The two refused changes left the current directory where it was.
  EXPECT_EQ(CurrentDirectory(), "A:\\");
  EXPECT_EQ(ChangeDirectory("A:\\ALIAS"), dos::Ok);
  // The directory is kept under the link's own name, not as Data where the link leads.
  EXPECT_EQ(CurrentDirectory(), "A:\\Alias");
  EXPECT_EQ(CurrentHostFolder(), A + "/Alias");

  // A drive whose folder is reached through a link is compared by its
  // canonical folder, so the links inside it still count as inside.
  fs::create_directory_symlink(A, Root + "/a-link");
  DriveMap map;
  std::string error;
  ASSERT_TRUE(ParseDriveMap("D " + Root + "/a-link", map, error)) << error;
  DrivesSetMap(map);
  std::string host;
  EXPECT_EQ(ResolveDosTarget("D:\\SHORT", host), dos::Ok);
  // The target comes back below the real folder, not below a-link, although the drive was mapped
  // through the link.
  EXPECT_EQ(host, A + "/Data/Inner.bin");
  EXPECT_EQ(ResolveDosPath("D:\\OUT", host), dos::AccessDenied);
}

TEST_F(DrivesTest, ChangeDirectoryKeepsADirectoryPerDrive) {
  EXPECT_EQ(ChangeDirectory("A:\\data"), dos::Ok);
  EXPECT_EQ(CurrentDirectory(), "A:\\Data");
  std::string host;
  // Relative names start at the current directory of the current drive, here A:\Data, so one step
  // up reaches the root.
  EXPECT_EQ(ResolveDosPath("..\\README.TXT", host), dos::Ok);
  EXPECT_EQ(host, A + "/ReadMe.TXT");
  EXPECT_EQ(ResolveDosPath("INNER.BIN", host), dos::Ok);
  EXPECT_EQ(host, A + "/Data/Inner.bin");
  EXPECT_EQ(CurrentHostFolder(), A + "/Data");

  EXPECT_EQ(ChangeDirectory("C:\\sub dir  "), dos::Ok);
  // A path with a drive letter also makes that drive the current one, not only its directory.
  EXPECT_EQ(CurrentDrive(), 2);
  // The directory is stored as the host spells it, with the typed case and the trailing blanks
  // gone.
  EXPECT_EQ(CurrentDirectory(), "C:\\Sub Dir");
  EXPECT_EQ(CurrentDirectory(0), "A:\\Data");  // A: keeps its own

  // "A:" alone selects the drive with its current directory.
  EXPECT_EQ(ChangeDirectory("A:"), dos::Ok);
  EXPECT_EQ(CurrentDirectory(), "A:\\Data");
  EXPECT_EQ(ChangeDirectory(".."), dos::Ok);
  EXPECT_EQ(CurrentDirectory(), "A:\\");
}

TEST_F(DrivesTest, ChangeDirectoryFailures) {
  struct Case {
    const char* Dos;
    uint16_t Error;
    int DriveAfter;
  } cases[] = {
      {"Q:\\", dos::InvalidDrive, 0},  // the current drive stays
      {"A:\\NOSUCH", dos::PathNotFound, 0},
      {"A:\\README.TXT", dos::PathNotFound, 0},
      // The drive is selected before the directory is tried, as DOS does.
      {"C:\\NOSUCH", dos::PathNotFound, 2},
  };
  for (const Case& c : cases) {
    // Each row starts from the root of A:, so DriveAfter shows the effect of that row alone.
    ASSERT_EQ(ChangeDirectory("A:\\"), dos::Ok);
    EXPECT_EQ(ChangeDirectory(c.Dos), c.Error) << c.Dos;
    EXPECT_EQ(CurrentDrive(), c.DriveAfter) << c.Dos;
    // Whatever fails, the directory kept for A: does not move, even when the current drive has
    // changed to C:.
    EXPECT_EQ(CurrentDirectory(0), "A:\\") << c.Dos;
  }
}

TEST_F(DrivesTest, HostToDosPathTakesTheDeepestDrive) {
  EXPECT_EQ(HostToDosPath(A + "/Data/Inner.bin"), "A:\\Data\\Inner.bin");
  EXPECT_EQ(HostToDosPath(A), "A:\\");
  EXPECT_EQ(HostToDosPath(C + "/Sub Dir/new"), "C:\\Sub Dir\\new");
  EXPECT_EQ(HostToDosPath(Root + "/elsewhere"), "");
  EXPECT_EQ(HostToDosPath(Root + "/ab"), "");  // a prefix of a name is not a folder

  DriveMap map = DrivesGetMap();
  // D: now lies inside A:, so the file is below both. D: has the longer root and wins:
  // Data\Inner.bin on A: becomes Inner.bin on D:. The -1 stands for no size limit.
  map.Drives[3] = DriveInfo{true, A + "/Data", false, false, -1, "\\"};
  DrivesSetMap(map);
  EXPECT_EQ(HostToDosPath(A + "/Data/Inner.bin"), "D:\\Inner.bin");
}

TEST(DriveMapParse, AcceptsClauses) {
  std::string root = MakeTempDir();
  fs::create_directories(root + "/with blank");
  // A bare -freesize counts kilobytes on a floppy and megabytes on a folder drive: 360 gives 360 *
  // 1024, 2 gives 2 * 1024 * 1024. K or M, in either case, overrides that. The unit must be
  // settled after the whole clause is read, since -t floppy may follow the number. A size of 0 is
  // a real limit, while -1 means that none was given.
  struct Case {
    std::string Text;
    int Drive;
    std::string Host;
    bool Floppy, ReadOnly;
    int64_t FreeSize;
  } cases[] = {
      {"A " + root + " -t floppy -freesize 360", 0, root, true, false, 360 * 1024},
      {"A " + root + " -freesize 1440 -t floppy", 0, root, true, false, 1440 * 1024},
      {"c " + root + " -freesize 2", 2, root, false, false, 2 * 1024 * 1024},
      {"C: " + root + " -freesize 20K -ro", 2, root, false, true, 20 * 1024},
      {"A " + root + " -t FLOPPY -freesize 1m", 0, root, true, false, 1024 * 1024},
      {"D " + root + " -t dir -freesize 0", 3, root, false, false, 0},
      {"E \"" + root + "/with blank\" -ro", 4, root + "/with blank", false, true, -1},
      {"F '" + root + "/with blank'", 5, root + "/with blank", false, false, -1},
      {" ; mount G " + root + "/./ ;", 6, root, false, false, -1},
  };
  for (const Case& c : cases) {
    DriveMap map;
    std::string error;
    ASSERT_TRUE(ParseDriveMap(c.Text, map, error)) << c.Text << ": " << error;
    const DriveInfo& d = map.Drives[c.Drive];
    EXPECT_TRUE(d.Mapped) << c.Text;
    EXPECT_EQ(d.HostRoot, c.Host) << c.Text;
    EXPECT_EQ(d.Floppy, c.Floppy) << c.Text;
    EXPECT_EQ(d.ReadOnly, c.ReadOnly) << c.Text;
    EXPECT_EQ(d.FreeSize, c.FreeSize) << c.Text;
    EXPECT_EQ(d.CurrentDir, "\\") << c.Text;
    // Only the named drive may be mapped. The stray semicolons in the last row make empty clauses,
    // which are skipped and must not claim a drive.
    int mapped = 0;
    for (const DriveInfo& x : map.Drives) mapped += x.Mapped;
    EXPECT_EQ(mapped, 1) << c.Text;
  }
  fs::remove_all(root);
}

TEST(DriveMapParse, RejectsBadClausesWithAMessage) {
  std::string root = MakeTempDir();
  struct Case {
    std::string Text;
    const char* Message;
  } cases[] = {
      {"A", "host folder is missing"},
      {"1 " + root, "not a drive letter"},
      {"AB " + root, "not a drive letter"},
      {"A " + root + "/missing", "does not exist"},
      {"A " + root + "; B " + root + "/missing -ro", "does not exist"},
      {"A " + root + " -freesize", "option \"-freesize\""},
      {"A " + root + " -freesize 12Q", "bad -freesize \"12Q\""},
      {"A " + root + " -freesize -5", "bad -freesize"},
      {"A " + root + " -t cdrom", "unknown drive type \"cdrom\""},
      {"A " + root + " -bogus", "option \"-bogus\""},
      {"A " + root + " extra", "option \"extra\""},
      {"A \"" + root, "quote is not closed"},
      {"A " + root + "; a " + root, "mapped twice"},
  };
  // One bad clause fails the whole text, even after a good one, as the row with A: and a missing
  // folder for B: shows. Message is a fragment, so the rest of the wording may change.
  for (const Case& c : cases) {
    DriveMap map;
    std::string error;
    EXPECT_FALSE(ParseDriveMap(c.Text, map, error)) << c.Text;
    EXPECT_NE(error.find(c.Message), std::string::npos) << c.Text << " gave: " << error;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the variable's name.
    EXPECT_EQ(error.rfind("DOS_DRIVES", 0), 0u) << error;
  }
  fs::remove_all(root);
}

TEST(DriveMapText, RoundTripsAwkwardFolders) {
  std::string root = MakeTempDir();
  // Each name but the first holds something the map syntax could trip over: blanks, the clause
  // separator, either quote, a backslash, a dash or a tab.
  const char* names[] = {"plain",   "two  blanks", "semi;colon", "dq\"uote",
                         "sq'uote", "back\\slash", "-dash",      "tab\there"};
  DriveMap map;
  for (int i = 0; i < int(std::size(names)); ++i) {
    std::string dir = root + "/" + names[i];
    fs::create_directories(dir);
    // The first four drives cover the mixes of the two flags: 0 has both, 1 neither, 2 is a floppy
    // and 3 is read-only. Even drives have a 360 KB limit, odd ones have none.
    map.Drives[i] = DriveInfo{true, dir, i % 2 == 0, i % 3 == 0, i % 2 ? -1 : 360 * 1024, "\\"};
  }
  map.Drives[25] = DriveInfo{true, "/", false, false, 5 * 1024 * 1024, "\\"};
  // DriveMapText takes no argument and describes the installed map, so the map has to be set
  // first.
  DrivesSetMap(map);
  std::string text = DriveMapText();
  DriveMap back;
  std::string error;
  ASSERT_TRUE(ParseDriveMap(text, back, error)) << text << ": " << error;
  // The loop runs over unmapped drives too, so a drive that appears from nowhere in the text is
  // caught as well.
  for (int i = 0; i < DriveCount; ++i) {
    EXPECT_EQ(back.Drives[i].Mapped, map.Drives[i].Mapped) << i;
    EXPECT_EQ(back.Drives[i].HostRoot, map.Drives[i].HostRoot) << i;
    EXPECT_EQ(back.Drives[i].Floppy, map.Drives[i].Floppy) << i;
    EXPECT_EQ(back.Drives[i].ReadOnly, map.Drives[i].ReadOnly) << i;
    EXPECT_EQ(back.Drives[i].FreeSize, map.Drives[i].FreeSize) << i;
  }
  fs::remove_all(root);
}

// DrivesInit reads the environment and the start folder; restores both.
class DrivesInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = MakeTempDir();
    fs::create_directories(Root + "/disk/Sub/Deeper");
    fs::create_directories(Root + "/home");
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    OldCwd = buf;
    // The flag tells a variable that was set but empty from one that was not set at all, so
    // TearDown can put back either state.
    if (const char* v = getenv("DOS_DRIVES")) OldDrives = v, HadDrives = true;
    if (const char* v = getenv("HOME")) OldHome = v, HadHome = true;
  }
  void TearDown() override {
    // Leaving comes before remove_all, or the process would stay in a folder that no longer
    // exists.
    EXPECT_EQ(chdir(OldCwd.c_str()), 0);
    if (HadDrives)
      setenv("DOS_DRIVES", OldDrives.c_str(), 1);
    else
      unsetenv("DOS_DRIVES");
    if (HadHome)
      setenv("HOME", OldHome.c_str(), 1);
    else
      unsetenv("HOME");
    fs::remove_all(Root);
  }
  std::string Root, OldCwd, OldDrives, OldHome;
  bool HadDrives = false, HadHome = false;
};

TEST_F(DrivesInitTest, DefaultMap) {
  unsetenv("DOS_DRIVES");
  setenv("HOME", (Root + "/home").c_str(), 1);
  ASSERT_EQ(chdir((Root + "/disk").c_str()), 0);
  // The old text shows that a successful start clears the message and does not merely leave it
  // alone.
  std::string error = "left from before";
  ASSERT_TRUE(DrivesInit(error)) << error;
  EXPECT_EQ(error, "");
  const DriveMap& map = DrivesGetMap();
  // Without DOS_DRIVES, A: is the start folder, C: the home folder and Z: the host's root.
  EXPECT_EQ(map.Drives[0].HostRoot, Root + "/disk");
  EXPECT_EQ(map.Drives[2].HostRoot, Root + "/home");
  EXPECT_EQ(map.Drives[25].HostRoot, "/");
  EXPECT_FALSE(map.Drives[1].Mapped);
  EXPECT_EQ(CurrentDirectory(), "A:\\");
}

TEST_F(DrivesInitTest, StartFolderPicksTheDeepestDrive) {
  // C: holds the folder of A:, so the start folder disk/Sub/Deeper is below both. A: has the
  // longer root and becomes current, with the rest as its directory; C: stays at its root.
  std::string text = "C " + Root + "; A " + Root + "/disk -t floppy";
  setenv("DOS_DRIVES", text.c_str(), 1);
  ASSERT_EQ(chdir((Root + "/disk/Sub/Deeper").c_str()), 0);
  std::string error;
  ASSERT_TRUE(DrivesInit(error)) << error;
  EXPECT_EQ(CurrentDirectory(), "A:\\Sub\\Deeper");
  EXPECT_EQ(CurrentDirectory(2), "C:\\");
  EXPECT_FALSE(DrivesGetMap().Drives[25].Mapped);  // only what the map names

  // A second call starts over from the same text. This folder is above the root of A:, so only C:
  // can hold it.
  ASSERT_EQ(chdir(Root.c_str()), 0);
  ASSERT_TRUE(DrivesInit(error)) << error;
  EXPECT_EQ(CurrentDirectory(), "C:\\");
}

TEST_F(DrivesInitTest, ReportsAStartFolderOutsideTheMap) {
  // The map itself is valid here; the start fails only because /home is not below the one mapped
  // folder.
  setenv("DOS_DRIVES", ("A " + Root + "/disk/Sub").c_str(), 1);
  ASSERT_EQ(chdir((Root + "/home").c_str()), 0);
  std::string error;
  EXPECT_FALSE(DrivesInit(error));
  EXPECT_NE(error.find("no drive holds the start folder"), std::string::npos) << error;

  // A map that cannot be parsed comes back through the same error string as a bad start folder.
  setenv("DOS_DRIVES", "A /no/such/folder", 1);
  error.clear();
  EXPECT_FALSE(DrivesInit(error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

}  // namespace
