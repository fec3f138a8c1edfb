// DOS file services: handles, error codes, -ro drives, the -freesize budget
// with short writes, file times, find-first masks, links planted in a drive,
// and replacement that takes the name only at close.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Calls the DOS file services as a program would and checks the result from both sides, by the
// returned code and by looking at the host folder. A path goes through the drive map to a host
// file, and a handle then carries the reads, writes and seeks. A created file gets its name at
// DosClose, while DosDiscard drops it. The fixture maps three folders: A: with a byte budget, C:
// for ordinary use and R: read-only. Handles, map and current directories belong to the process,
// so tests close what they open.
constexpr int FloppyDrive = 0;  // A: 20 KB budget
constexpr int64_t FloppyBytes = 20 * 1024;

void WriteHost(const std::string& path, size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kit_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    Root = realpath(tmpl, real);
    for (const char* d : {"/a", "/c/Full", "/c/Sub", "/r/Dir"}) fs::create_directories(Root + d);
    WriteHost(Root + "/c/Full/Keep.txt", 3);
    WriteHost(Root + "/c/Locked.txt", 5);
    // With no write bit on the host, the file counts as read-only under DOS: it opens for reading,
    // but writing, replacing and deleting are refused.
    chmod((Root + "/c/Locked.txt").c_str(), 0444);
    WriteHost(Root + "/r/Old.txt", 5);
    DriveMap map;
    std::string error;
    // The bare 20 means kilobytes because A: is a floppy, which gives the 20480 bytes of
    // FloppyBytes.
    ASSERT_TRUE(ParseDriveMap(
        "A " + Root + "/a -t floppy -freesize 20; C " + Root + "/c; R " + Root + "/r -ro", map,
        error))
        << error;
    DrivesSetMap(map);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Writes count bytes through a handle; returns what was stored.
  static uint32_t Put(FileHandle h, uint32_t count) {
    std::vector<uint8_t> data(count, 0x5A);
    uint32_t written = 0;
    // A full drive still returns Ok and only lowers the count, so callers have to compare the
    // result with what they asked for.
    EXPECT_EQ(DosWrite(h, data.data(), count, written), dos::Ok);
    return written;
  }

  std::string Root;
};

TEST_F(FilesTest, ReadWriteSeekTell) {
  FileHandle h;
  ASSERT_EQ(DosCreate("C:\\SUB\\Notes.txt", h), dos::Ok);
  EXPECT_GE(h, 5);  // above the standard devices
  uint32_t n = 0, pos = 0;
  ASSERT_EQ(DosWrite(h, "hello world", 11, n), dos::Ok);
  EXPECT_EQ(n, 11u);
  char buf[16] = {};
  // The rows depend on their order, since each starts where the read before it stopped. The file
  // has 11 bytes: -5 from the end is 6, reading "world" moves to 11, and -3 from there is 8, which
  // leaves "rld".
  struct Seek {
    int64_t Offset;
    SeekFrom From;
    uint32_t Position;
    const char* Rest;
  } seeks[] = {
      {6, SeekFrom::Start, 6, "world"},
      {-5, SeekFrom::End, 6, "world"},
      {-3, SeekFrom::Current, 8, "rld"},  // from the end of the last read
      {0, SeekFrom::Start, 0, "hello world"},
  };
  for (const Seek& s : seeks) {
    ASSERT_EQ(DosSeek(h, s.Offset, s.From, pos), dos::Ok);
    EXPECT_EQ(pos, s.Position);
    ASSERT_EQ(DosTell(h, pos), dos::Ok);
    EXPECT_EQ(pos, s.Position);
    ASSERT_EQ(DosRead(h, buf, sizeof buf, n), dos::Ok);
    EXPECT_EQ(std::string(buf, n), s.Rest);
  }
  // A position before the start of the file is an error and is not moved up to 0.
  EXPECT_EQ(DosSeek(h, -1, SeekFrom::Start, pos), dos::SeekError);
  EXPECT_EQ(DosClose(h), dos::Ok);
  EXPECT_EQ(DosClose(h), dos::InvalidHandle);
  EXPECT_EQ(DosRead(h, buf, 1, n), dos::InvalidHandle);
  EXPECT_EQ(DosWrite(NoFile, buf, 1, n), dos::InvalidHandle);

  // Creating again truncates; a read-only handle refuses writes and vice versa.
  ASSERT_EQ(DosCreate("c:\\sub\\NOTES.TXT", h), dos::Ok);
  DosClose(h);
  // The name typed in another case found the existing file, which is now empty but keeps its first
  // spelling.
  EXPECT_EQ(fs::file_size(Root + "/c/Sub/Notes.txt"), 0u);
  ASSERT_EQ(DosOpen("C:\\SUB\\NOTES.TXT", OpenMode::Read, h), dos::Ok);
  // The handle is valid but opened for the other direction, hence AccessDenied and not
  // InvalidHandle.
  EXPECT_EQ(DosWrite(h, "x", 1, n), dos::AccessDenied);
  DosClose(h);
  ASSERT_EQ(DosOpen("C:\\SUB\\NOTES.TXT", OpenMode::Write, h), dos::Ok);
  EXPECT_EQ(DosRead(h, buf, 1, n), dos::AccessDenied);
  DosClose(h);
}

TEST_F(FilesTest, ErrorCodes) {
  FileHandle h;
  // The calls run while the table is being filled, from the top down, and the codes are compared
  // only afterwards. A refused call must therefore change nothing, or later rows would see it. The
  // codes depend on the call: a missing name is FileNotFound for open and delete but PathNotFound
  // for rmdir, which also answers that for a plain file.
  struct Case {
    const char* What;
    uint16_t Got;
    uint16_t Want;
  } cases[] = {
      {"open missing", DosOpen("C:\\NONE.TXT", OpenMode::Read, h), dos::FileNotFound},
      {"open in missing folder", DosOpen("C:\\NO\\X", OpenMode::Read, h), dos::PathNotFound},
      {"open a folder", DosOpen("C:\\SUB", OpenMode::Read, h), dos::AccessDenied},
      {"open unmapped", DosOpen("Q:\\X", OpenMode::Read, h), dos::InvalidDrive},
      {"create in missing folder", DosCreate("C:\\NO\\X", h), dos::PathNotFound},
      {"create over a folder", DosCreate("C:\\sub", h), dos::AccessDenied},
      {"create the root", DosCreate("C:\\", h), dos::AccessDenied},
      {"read-only for write", DosOpen("C:\\LOCKED.TXT", OpenMode::Write, h), dos::AccessDenied},
      {"read-only for both", DosOpen("C:\\LOCKED.TXT", OpenMode::ReadWrite, h), dos::AccessDenied},
      {"create over read-only", DosCreate("C:\\LOCKED.TXT", h), dos::AccessDenied},
      {"delete read-only", DosDelete("C:\\LOCKED.TXT"), dos::AccessDenied},
      {"delete missing", DosDelete("C:\\NONE.TXT"), dos::FileNotFound},
      {"delete a folder", DosDelete("C:\\SUB"), dos::AccessDenied},
      {"mkdir existing", DosMakeDir("C:\\SUB"), dos::AccessDenied},
      {"mkdir over a file", DosMakeDir("C:\\locked.txt"), dos::AccessDenied},
      {"mkdir two levels", DosMakeDir("C:\\NEW\\LEVEL"), dos::PathNotFound},
      {"rmdir not empty", DosRemoveDir("C:\\FULL"), dos::AccessDenied},
      {"rmdir missing", DosRemoveDir("C:\\NONE"), dos::PathNotFound},
      {"rmdir a file", DosRemoveDir("C:\\LOCKED.TXT"), dos::PathNotFound},
      {"ro create", DosCreate("R:\\NEW.TXT", h), dos::WriteProtected},
      {"ro delete", DosDelete("R:\\OLD.TXT"), dos::WriteProtected},
      {"ro mkdir", DosMakeDir("R:\\NEW"), dos::WriteProtected},
      {"ro rmdir", DosRemoveDir("R:\\DIR"), dos::WriteProtected},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want) << c.What;
  // The refused creates and deletes above must have left both files in place.
  EXPECT_TRUE(fs::exists(Root + "/c/Locked.txt"));
  EXPECT_TRUE(fs::exists(Root + "/r/Old.txt"));

  // Reading still works where writing is refused. A write-protected
  // diskette opens for writing as under DOS, and the write itself fails.
  ASSERT_EQ(DosOpen("R:\\old.txt", OpenMode::Read, h), dos::Ok);
  DosClose(h);
  ASSERT_EQ(DosOpen("R:\\OLD.TXT", OpenMode::ReadWrite, h), dos::Ok);
  uint32_t written = 0;
  EXPECT_EQ(DosWrite(h, "x", 1, written), dos::WriteProtected);
  EXPECT_EQ(written, 0u);
  // 0x21 is month 1, day 1 of 1980, a valid date, so write protection is the only reason to refuse
  // it.
  EXPECT_EQ(DosSetFileTime(h, 0x21, 0), dos::WriteProtected);
  DosClose(h);
  ASSERT_EQ(DosOpen("C:\\Locked.TXT", OpenMode::Read, h), dos::Ok);
  DosClose(h);
}

TEST_F(FilesTest, MakeAndRemoveDirectories) {
  EXPECT_EQ(DosMakeDir("C:\\New Dir  "), dos::Ok);  // trailing blanks dropped, spelling kept
  EXPECT_TRUE(fs::is_directory(Root + "/c/New Dir"));
  EXPECT_EQ(DosMakeDir("C:\\NEW DIR\\Level"), dos::Ok);
  EXPECT_EQ(ChangeDirectory("C:\\new dir\\level"), dos::Ok);
  // A current directory cannot be removed and has its own code, different from the AccessDenied of
  // a folder that is not empty.
  EXPECT_EQ(DosRemoveDir("C:\\NEW DIR\\LEVEL"), dos::RemoveCurrentDir);
  EXPECT_EQ(ChangeDirectory(".."), dos::Ok);
  // After the step up, the relative name is looked up in New Dir, and the folder is no longer
  // current, so it can go.
  EXPECT_EQ(DosRemoveDir("LEVEL"), dos::Ok);
  EXPECT_EQ(DosRemoveDir("C:\\NEW DIR"), dos::RemoveCurrentDir);
  // New Dir is itself the current directory now, so it has to be left before it can be removed.
  EXPECT_EQ(ChangeDirectory("\\"), dos::Ok);
  EXPECT_EQ(DosRemoveDir("C:\\NEW DIR"), dos::Ok);
  EXPECT_FALSE(fs::exists(Root + "/c/New Dir"));
}

TEST_F(FilesTest, TooManyOpenFiles) {
  std::vector<FileHandle> open;
  FileHandle h;
  uint16_t err;
  // Opening the same file again takes a new handle each time, so one file is enough to use them
  // all up.
  while ((err = DosOpen("C:\\FULL\\KEEP.TXT", OpenMode::Read, h)) == dos::Ok) {
    open.push_back(h);
    // Ends the test if the limit never comes, where the loop would otherwise go on.
    ASSERT_LT(open.size(), 100u);
  }
  EXPECT_EQ(err, dos::TooManyOpenFiles);
  EXPECT_EQ(DosCreate("C:\\X.TXT", h), dos::TooManyOpenFiles);
  // The refused create must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(Root + "/c/X.TXT"));
  EXPECT_GE(open.size(), 8u);  // room for the programs' own files
  DosClose(open.back());
  EXPECT_EQ(DosOpen("C:\\FULL\\KEEP.TXT", OpenMode::Read, h), dos::Ok);
  EXPECT_EQ(h, open.back());  // the lowest free handle comes back
  // The reopened file has the number of the one closed above, so this loop closes it too.
  for (FileHandle x : open) DosClose(x);
}

TEST_F(FilesTest, FreeSizeBudgetGivesShortWrites) {
  EXPECT_EQ(DosFreeBytes(FloppyDrive), uint64_t(FloppyBytes));
  FileHandle one, two;
  ASSERT_EQ(DosCreate("A:\\ONE.BIN", one), dos::Ok);
  EXPECT_EQ(Put(one, 8192), 8192u);
  // The budget counts the bytes at once, while the file is still open: 20480 - 8192 leaves 12288.
  EXPECT_EQ(DosFreeBytes(FloppyDrive), uint64_t(FloppyBytes - 8192));

  // Files that arrive by other means (another program) count as well.
  fs::create_directories(Root + "/a/Sub");
  WriteHost(Root + "/a/Sub/other.bin", 2048);
  EXPECT_EQ(DosFreeBytes(FloppyDrive), uint64_t(FloppyBytes - 8192 - 2048));

  ASSERT_EQ(DosCreate("A:\\TWO.BIN", two), dos::Ok);
  // 20480 - 8192 - 2048 leaves 10240, so 16384 bytes are asked for and 10240 are stored.
  EXPECT_EQ(Put(two, 16384), uint32_t(FloppyBytes - 8192 - 2048));  // short, not an error
  EXPECT_EQ(DosFreeBytes(FloppyDrive), 0u);
  EXPECT_EQ(Put(two, 100), 0u);
  EXPECT_EQ(Put(one, 1), 0u);

  // Overwriting bytes the file already has needs no room.
  uint32_t pos;
  ASSERT_EQ(DosSeek(one, 0, SeekFrom::Start, pos), dos::Ok);
  EXPECT_EQ(Put(one, 4096), 4096u);
  // Ten bytes before the end of an 8192-byte file is 8182. Of the 50 bytes, 10 replace old ones
  // and are stored; the other 40 would make the file longer, and the drive is full.
  ASSERT_EQ(DosSeek(one, -10, SeekFrom::End, pos), dos::Ok);
  EXPECT_EQ(Put(one, 50), 10u);

  // Deleting gives the room back; an emptied folder is a new diskette.
  DosClose(one);
  // Both files need closing before the deletes, because a created file has no name in the folder
  // until then.
  DosClose(two);
  EXPECT_EQ(DosDelete("A:\\one.bin"), dos::Ok);
  // Only the 8192 bytes of ONE.BIN come back; TWO.BIN and the file in Sub still fill the rest.
  EXPECT_EQ(DosFreeBytes(FloppyDrive), 8192u);
  fs::remove_all(Root + "/a/Sub");
  EXPECT_EQ(DosDelete("A:\\TWO.BIN"), dos::Ok);
  EXPECT_EQ(DosFreeBytes(FloppyDrive), uint64_t(FloppyBytes));
}

TEST_F(FilesTest, FreeBytesOfOtherDrives) {
  uint64_t free = DosFreeBytes(2);
  EXPECT_GT(free, 0u);
  // However large the host's disk is, the answer stays at or below 2147450880, which still fits a
  // signed 32-bit number.
  EXPECT_LE(free, 2147483648ull - 32768ull);
  // A drive that is not mapped has no room; the call has no error code to tell this from a full
  // one.
  EXPECT_EQ(DosFreeBytes(16), 0u);  // unmapped
  ASSERT_EQ(ChangeDirectory("A:\\"), dos::Ok);
  // Without an argument the current drive is meant, which is why A: is selected first.
  EXPECT_EQ(DosFreeBytes(), uint64_t(FloppyBytes));
}

TEST_F(FilesTest, FileTimeRoundTrip) {
  // The date packs the year since 1980 above bit 9, the month above bit 5 and the day below. The
  // time packs the hour above bit 11, the minute above bit 5 and half the seconds. 1995-08-24 is
  // 15 << 9 | 8 << 5 | 24 = 7960, and 30 seconds are stored as 15, so odd seconds cannot be held.
  struct Stamp {
    uint16_t Date, Time;
  } stamps[] = {
      {(1995 - 1980) << 9 | 8 << 5 | 24, 11 << 11 | 30 << 5 | 15},   // 1995-08-24 11:30:30
      {0 << 9 | 1 << 5 | 1, 0},                                      // 1980-01-01 00:00:00
      {(2040 - 1980) << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},  // past 2038
      {(2000 - 1980) << 9 | 2 << 5 | 29, 12 << 11},                  // a leap day
  };
  for (const Stamp& s : stamps) {
    FileHandle h;
    ASSERT_EQ(DosCreate("C:\\STAMP.DAT", h), dos::Ok);
    Put(h, 10);
    ASSERT_EQ(DosSetFileTime(h, s.Date, s.Time), dos::Ok);
    Put(h, 10);  // a write after the stamp does not replace it
    ASSERT_EQ(DosClose(h), dos::Ok);
    // The times are read through a new handle, so they must have survived the close.
    ASSERT_EQ(DosOpen("C:\\STAMP.DAT", OpenMode::Read, h), dos::Ok);
    uint16_t date = 0, time = 0;
    ASSERT_EQ(DosGetFileTime(h, date, time), dos::Ok);
    DosClose(h);
    EXPECT_EQ(date, s.Date);
    EXPECT_EQ(time, s.Time);
  }
  // The host sees the same local time.
  struct stat st;
  // Each row created the same file anew, so it now carries the stamp of the last row, 2000-02-29
  // 12:00. That row must stay last for the checks below.
  ASSERT_EQ(stat((Root + "/c/STAMP.DAT").c_str(), &st), 0);
  struct tm tm;
  localtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2000);
  EXPECT_EQ(tm.tm_mon + 1, 2);
  EXPECT_EQ(tm.tm_mday, 29);
  EXPECT_EQ(tm.tm_hour, 12);
}

TEST_F(FilesTest, FindFirstHonoursTheAttributeMask) {
  std::string dir = Root + "/c/Find";
  fs::create_directories(dir + "/SubDir");
  WriteHost(dir + "/File.txt", 7);
  WriteHost(dir + "/NoExt", 1);
  WriteHost(dir + "/RO.TXT", 1);
  // Attributes come from the host: no write bit makes a file read-only, a leading dot hides it,
  // and ordinary files have the archive bit.
  chmod((dir + "/RO.TXT").c_str(), 0444);
  WriteHost(dir + "/.hidden", 1);
  // The mask adds kinds of entries to the plain files. With 0, *.TXT can give only File.txt,
  // because RO.TXT needs AttrReadOnly; a hidden file or a folder needs its own bit as well. When
  // nothing matches, an exact name gives FileNotFound and a pattern gives NoMoreFiles. NOEXT.*
  // also matches a name without a dot.
  struct Case {
    const char* Pattern;
    uint8_t Mask;
    uint16_t Error;
    const char* Name;
    uint8_t Attr;
  } cases[] = {
      {"*.TXT", 0, dos::Ok, "File.txt", AttrArchive},
      {"file.txt", 0, dos::Ok, "File.txt", AttrArchive},
      {"F?LE.*", 0, dos::Ok, "File.txt", AttrArchive},
      {"NOEXT.*", 0, dos::Ok, "NoExt", AttrArchive},
      {"RO.TXT", 0, dos::FileNotFound, nullptr, 0},
      {"RO.TXT", AttrReadOnly, dos::Ok, "RO.TXT", AttrReadOnly | AttrArchive},
      {"SUBDIR", 0, dos::FileNotFound, nullptr, 0},
      {"SUB*", AttrDirectory, dos::Ok, "SubDir", AttrDirectory},
      {".HIDDEN", AttrReadOnly | AttrDirectory, dos::FileNotFound, nullptr, 0},
      {".hidden", AttrHidden, dos::Ok, ".hidden", AttrHidden | AttrArchive},
      {"*.XYZ", 0xFF, dos::NoMoreFiles, nullptr, 0},
      {"NONE.TXT", 0xFF, dos::FileNotFound, nullptr, 0},
  };
  for (const Case& c : cases) {
    FindResult r;
    EXPECT_EQ(DosFindFirst(std::string("C:\\FIND\\") + c.Pattern, c.Mask, r), c.Error) << c.Pattern;
    // Rows that find nothing have no name, and the result is then not looked at.
    if (c.Name) {
      EXPECT_EQ(r.Name, c.Name) << c.Pattern;
      EXPECT_EQ(r.Attr, c.Attr) << c.Pattern;
    }
  }
  FindResult r;
  ASSERT_EQ(DosFindFirst("C:\\FIND\\FILE.TXT", 0, r), dos::Ok);
  EXPECT_EQ(r.Size, 7u);
  // The top seven bits are the years since 1980, so a file written just now has at least 40 there.
  EXPECT_GE(r.Date >> 9, 2020 - 1980);
  EXPECT_EQ(DosFindFirst("C:\\NOWHERE\\*.*", 0, r), dos::PathNotFound);
  EXPECT_EQ(DosFindFirst("Q:\\*.*", 0, r), dos::InvalidDrive);
}

// Names in the folder, the hidden ones of pending writes included.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // A directory iterator gives no fixed order, so the names are sorted to be compared as a list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string HostText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(FilesTest, LinksThatLeadOutAreAccessDenied) {
  std::string outside = Root + "/outside";
  fs::create_directories(outside + "/Deeper");
  std::ofstream(outside + "/victim") << "victim";
  // A relative link is read from its own folder, so from /c this leads to the victim in /outside.
  fs::create_symlink("../outside/victim", Root + "/c/Victim");
  fs::create_symlink(outside + "/victim", Root + "/c/shout.txt");
  fs::create_directory_symlink(outside, Root + "/c/Away");
  fs::create_symlink(outside + "/ghost", Root + "/c/Ghost");
  FileHandle h = NoFile;
  FindResult r;
  // Open, create, delete and the folder calls answer AccessDenied. A search treats the link as
  // absent: FileNotFound for an exact name, NoMoreFiles for a pattern. Only a search inside a
  // linked folder is refused like the rest.
  struct Case {
    const char* What;
    uint16_t Got;
    uint16_t Want;
  } cases[] = {
      {"open", DosOpen("C:\\VICTIM", OpenMode::Read, h), dos::AccessDenied},
      {"open in another case", DosOpen("C:\\SHOUT.TXT", OpenMode::ReadWrite, h), dos::AccessDenied},
      {"open in a folder", DosOpen("C:\\away\\victim", OpenMode::Read, h), dos::AccessDenied},
      {"create over a file link", DosCreate("C:\\VICTIM", h), dos::AccessDenied},
      {"create over a case link", DosCreate("C:\\Shout.Txt", h), dos::AccessDenied},
      {"create through a dangling link", DosCreate("C:\\GHOST", h), dos::AccessDenied},
      {"create in a folder link", DosCreate("C:\\AWAY\\NEW.TXT", h), dos::AccessDenied},
      {"delete", DosDelete("C:\\VICTIM"), dos::AccessDenied},
      {"mkdir in a folder link", DosMakeDir("C:\\AWAY\\NEW"), dos::AccessDenied},
      {"rmdir in a folder link", DosRemoveDir("C:\\AWAY\\DEEPER"), dos::AccessDenied},
      {"chdir", ChangeDirectory("C:\\AWAY"), dos::AccessDenied},
      {"find a file link", DosFindFirst("C:\\VICTIM", 0x37, r), dos::FileNotFound},
      {"find a dangling link", DosFindFirst("C:\\GHOST", 0x37, r), dos::FileNotFound},
      {"find in a folder link", DosFindFirst("C:\\AWAY\\*.*", 0x37, r), dos::AccessDenied},
      {"find the folder link", DosFindFirst("C:\\AW*", 0x37, r), dos::NoMoreFiles},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want) << c.What;
  // None of the refused opens and creates has handed out a handle.
  EXPECT_EQ(h, NoFile);
  // Nothing was made or removed out there: no ghost from the dangling link, no NEW or NEW.TXT from
  // the folder link, and Deeper is still present.
  EXPECT_EQ(Entries(outside), (std::vector<std::string>{"Deeper", "victim"}));
  EXPECT_EQ(HostText(outside + "/victim"), "victim");
  EXPECT_EQ(CurrentDirectory(2), "C:\\");
}

// Links that stay inside the drive: folders are followed, an existing file
// is read where the link leads, and creating replaces the link itself.
TEST_F(FilesTest, LinksInsideTheDrive) {
  std::string c = Root + "/c";
  fs::create_directory_symlink("Sub", c + "/Alias");
  fs::create_symlink("Full/Keep.txt", c + "/short");
  fs::create_symlink("Full/Keep.txt", c + "/Again");
  fs::create_symlink("Sub/Later.txt", c + "/Later");
  FileHandle h;
  uint32_t n = 0;
  char buf[8] = {};
  ASSERT_EQ(DosOpen("C:\\SHORT", OpenMode::Read, h), dos::Ok);
  EXPECT_EQ(DosRead(h, buf, sizeof buf, n), dos::Ok);
  // Three bytes is the size of Keep.txt, so the read went through the link.
  EXPECT_EQ(n, 3u);
  DosClose(h);
  FindResult r;
  ASSERT_EQ(DosFindFirst("C:\\SHORT", 0, r), dos::Ok);
  // The search reports the link's own name, but the size of the file it leads to.
  EXPECT_EQ(r.Name, "short");
  EXPECT_EQ(r.Size, 3u);

  ASSERT_EQ(DosCreate("C:\\ALIAS\\NEW.TXT", h), dos::Ok);
  EXPECT_EQ(DosClose(h), dos::Ok);
  EXPECT_TRUE(fs::is_regular_file(c + "/Sub/NEW.TXT"));
  // SHORT leads to an existing file and LATER to none. Creating treats both alike: at close a
  // plain file stands where the link was.
  for (const char* name : {"C:\\SHORT", "C:\\LATER"}) {
    ASSERT_EQ(DosCreate(name, h), dos::Ok) << name;
    EXPECT_EQ(DosWrite(h, "new", 3, n), dos::Ok);
    EXPECT_EQ(DosClose(h), dos::Ok);
  }
  EXPECT_FALSE(fs::is_symlink(c + "/short"));
  EXPECT_EQ(HostText(c + "/short"), "new");
  EXPECT_FALSE(fs::is_symlink(c + "/Later"));
  // The new file took the place of the link and was not made where the link pointed.
  EXPECT_FALSE(fs::exists(c + "/Sub/Later.txt"));
  EXPECT_EQ(DosDelete("C:\\AGAIN"), dos::Ok);  // the link goes, its file stays
  EXPECT_FALSE(fs::is_symlink(c + "/Again"));
  // Neither writing under SHORT nor deleting AGAIN touched the file that both links led to.
  EXPECT_EQ(HostText(c + "/Full/Keep.txt"), "xxx");
}

// A created file takes its name only when it is closed; a discarded one
// leaves the name as it was. The hidden file of a pending write counts in
// the -freesize budget, so a replacement without room for both is short.
TEST_F(FilesTest, ReplacementTakesTheNameAtClose) {
  std::string full = Root + "/c/Full";
  // A mode other than the usual one, so the check after the close can tell that the replacement
  // took over the old file's permissions.
  chmod((full + "/Keep.txt").c_str(), 0640);
  FileHandle h;
  uint32_t n = 0;
  ASSERT_EQ(DosCreate("C:\\FULL\\KEEP.TXT", h), dos::Ok);
  EXPECT_EQ(DosWrite(h, "newer", 5, n), dos::Ok);
  // The write has succeeded, yet until the close the name still shows the old three bytes.
  EXPECT_EQ(HostText(full + "/Keep.txt"), "xxx");
  FindResult r;
  ASSERT_EQ(DosFindFirst("C:\\FULL\\*.*", 0, r), dos::Ok);  // the hidden file is not listed
  EXPECT_EQ(r.Name, "Keep.txt");
  EXPECT_EQ(r.Size, 3u);
  EXPECT_EQ(DosClose(h), dos::Ok);
  EXPECT_EQ(HostText(full + "/Keep.txt"), "newer");
  EXPECT_EQ(fs::status(full + "/Keep.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_EQ(DosCreate("C:\\FULL\\KEEP.TXT", h), dos::Ok);
  EXPECT_EQ(DosWrite(h, "lost", 4, n), dos::Ok);
  EXPECT_EQ(DosDiscard(h), dos::Ok);
  // Discarding also frees the handle, so a close after it has nothing to act on.
  EXPECT_EQ(DosClose(h), dos::InvalidHandle);
  ASSERT_EQ(DosCreate("C:\\FULL\\NEW.TXT", h), dos::Ok);
  EXPECT_EQ(DosDiscard(h), dos::Ok);
  // No hidden file is left over, and NEW.TXT, which had no earlier version, never appears.
  EXPECT_EQ(Entries(full), std::vector<std::string>{"Keep.txt"});
  EXPECT_EQ(HostText(full + "/Keep.txt"), "newer");

  WriteHost(Root + "/a/ONE.BIN", 12 * 1024);
  ASSERT_EQ(DosCreate("A:\\ONE.BIN", h), dos::Ok);
  // The old file keeps its 12 KB while the new one is being written, so only 20 - 12 = 8 KB can be
  // stored.
  EXPECT_EQ(Put(h, 12 * 1024), 8u * 1024);
  EXPECT_EQ(DosDiscard(h), dos::Ok);
  EXPECT_EQ(fs::file_size(Root + "/a/ONE.BIN"), 12u * 1024);
  // The discarded bytes are free again, and only the old 12 KB still count.
  EXPECT_EQ(DosFreeBytes(FloppyDrive), 8u * 1024);

  // Every write still pending ends at once, as the program's stops need.
  FileHandle one, two;
  ASSERT_EQ(DosCreate("A:\\ONE.BIN", one), dos::Ok);
  ASSERT_EQ(DosCreate("A:\\TWO.BIN", two), dos::Ok);
  Put(one, 100);
  Put(two, 100);
  DosDiscardPendingWrites();
  // The handles end together with their files, so later calls on them are refused.
  EXPECT_EQ(DosWrite(one, "x", 1, n), dos::InvalidHandle);
  EXPECT_EQ(DosClose(two), dos::InvalidHandle);
  // TWO.BIN was never closed and so never got its name, while ONE.BIN keeps its earlier contents.
  EXPECT_EQ(Entries(Root + "/a"), std::vector<std::string>{"ONE.BIN"});
  EXPECT_EQ(fs::file_size(Root + "/a/ONE.BIN"), 12u * 1024);
}

TEST_F(FilesTest, OpensTheProgramFileByHostPath) {
  WriteHost(Root + "/own.bin", 4);
  FileHandle h;
  // The path is a host path and lies in none of the three mapped folders, so no drive letter could
  // reach it. The handle is for reading only, as the refused write below shows.
  ASSERT_EQ(DosOpenHost(Root + "/own.bin", h), dos::Ok);
  char buf[8];
  uint32_t n;
  EXPECT_EQ(DosRead(h, buf, sizeof buf, n), dos::Ok);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(DosWrite(h, buf, 1, n), dos::AccessDenied);
  DosClose(h);
  EXPECT_EQ(DosOpenHost(Root + "/none", h), dos::FileNotFound);
  // A folder is refused with the same code as in DosOpen.
  EXPECT_EQ(DosOpenHost(Root, h), dos::AccessDenied);
}

}  // namespace
