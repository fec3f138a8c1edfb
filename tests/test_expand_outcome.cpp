// What the expander reports to the installer about the wanted member, and
// what it leaves in the target for each outcome. Runs in-process on the
// console's cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arcpack/arc_writer.h"
#include "arcpack/zip_writer.h"
#include "expand/expander.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tests/expander_drives.h"
#include "tests/key_script_guard.h"

namespace fs = std::filesystem;

namespace {

// Packs one known text into small archives, damages some of them, and expands each into a fresh
// temporary folder. A case writes the archive to the A: folder, starts the drives, feeds the
// scripted keys, sets the expander's globals and calls ExpandArchive, which takes only the
// archive's name. The result comes back in the global LastOutcome, so it is read straight after
// the call. The screen cells and the target folder are then compared with what the case expects.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Rows are joined without a break, so a message that runs on into the next row is still found
// whole.
std::string ScreenText() {
  std::string text;
  for (int row = 0; row < platform::ScreenRows; ++row)
    for (int col = 0; col < platform::ScreenColumns; ++col)
      text += static_cast<char>(platform::VideoGet(col, row).Char);
  return text;
}

const std::string Text = "the wanted member's text, a few times over. " + std::string(300, 'q');

std::vector<uint8_t> Arc(const char* name, ArcPacking packing) {
  ArcMemberSpec member;
  member.Name = name;
  member.Data.assign(Text.begin(), Text.end());
  member.Packing = packing;
  return BuildArcArchive({member}, {});
}

// A shrunk member whose local header says that its sizes and CRC follow the
// data (flag bit 3), with zeros in their places.
std::vector<uint8_t> ZipWithDescriptor() {
  ZipMemberSpec member;
  member.Name = "A.TXT";
  member.Data.assign(Text.begin(), Text.end());
  member.Packing = ZipPacking::Shrink;
  std::vector<uint8_t> zip = BuildZipArchive({member});
  // The local header starts at byte 0 because this is the first member: four bytes of signature
  // and two of version put the flags at 6. The CRC and the two sizes, four bytes each, fill 14 to
  // 25.
  zip[6] |= 8;
  for (int i = 14; i < 26; ++i) zip[i] = 0;
  return zip;
}

struct Case {
  const char* What;
  std::vector<uint8_t> Archive;  // empty: no archive
  // The fixture copies exactly three characters of this, so any value other than "/" needs that
  // length, as "old" has.
  const char* Existing;          // the target's A.TXT before, or null; "/" a folder
  const char* Keys;
  ExpandOutcome Outcome;
  const char* After;  // A.TXT afterwards, or null when there is none
  const char* Shown;
};

TEST(ExpandOutcome, EachOutcomeAndWhatItLeaves) {
  GuardScriptedKeys();
  std::vector<uint8_t> damaged = Arc("A.TXT", ArcPacking::TreeLz);
  // One marker byte, one type, 13 of name, 4 of packed size and 4 of date and time put the CRC at
  // 23. The packed data is untouched, so it unpacks in full and only the comparison fails.
  damaged[23] ^= 0xFF;  // the stored CRC
  std::vector<uint8_t> cut = Arc("A.TXT", ArcPacking::LzwRle);
  cut.resize(cut.size() / 2);
  // The cases hold bare pointers into this string, so it must outlive them.
  const std::string text = Text;
  // An overwrite confirmed with y is not yet a replacement: with a bad CRC the old file stays, and
  // the outcome is Damaged. An archive cut short is reported by the same message as a wrong CRC.
  const Case cases[] = {
      {"written", Arc("A.TXT", ArcPacking::TreeLz), nullptr, "", ExpandOutcome::Written,
       text.c_str(), "Expanding A.TXT"},
      {"replaced", Arc("A.TXT", ArcPacking::LzwRle), "old", "y", ExpandOutcome::Written,
       text.c_str(), "exists.  Overwrite it [Y/N]:Y"},
      {"kept at the prompt", Arc("A.TXT", ArcPacking::LzwRle), "old", "n", ExpandOutcome::Kept,
       "old", "exists.  Overwrite it [Y/N]:N"},
      {"missing", Arc("B.TXT", ArcPacking::TreeLz), nullptr, "", ExpandOutcome::NotFound, nullptr,
       ""},
      {"no archive", {}, nullptr, "", ExpandOutcome::CannotOpen, nullptr, "Could not open: "},
      {"stored", Arc("A.TXT", ArcPacking::Stored), nullptr, "", ExpandOutcome::Unsupported, nullptr,
       "A.TXT was packed with type 2"},
      {"sizes after the data", ZipWithDescriptor(), nullptr, "", ExpandOutcome::Unsupported,
       nullptr, "A.TXT was packed with type 101"},
      {"CRC mismatch", damaged, nullptr, "", ExpandOutcome::Damaged, nullptr, "CRC mismatch!"},
      {"CRC mismatch over a file", damaged, "old", "y", ExpandOutcome::Damaged, "old",
       "CRC mismatch!"},
      {"archive cut short", cut, nullptr, "", ExpandOutcome::Damaged, nullptr, "CRC mismatch!"},
      {"cannot be created", Arc("A.TXT", ArcPacking::TreeLz), "/", "", ExpandOutcome::NotCreated,
       nullptr, "Could not create A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    char pattern[] = "/tmp/kit-outcome-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "a");
    fs::create_directories(root / "c");
    if (!c.Archive.empty()) WriteFile(root / "a" / "TEST.ARC", c.Archive);
    if (c.Existing && std::string(c.Existing) == "/") {
      // A folder under the member's name cannot be replaced by a file, which makes the creation
      // fail.
      fs::create_directories(root / "c" / "A.TXT");
    } else if (c.Existing) {
      WriteFile(root / "c" / "A.TXT", std::vector<uint8_t>(c.Existing, c.Existing + 3));
    }
    std::string error;
    ASSERT_TRUE(StartExpanderDrives(root / "a", root / "c", error)) << error;
    // Keys that an earlier case left unread would otherwise answer this case's prompt.
    platform::KeyboardClear();
    platform::KeyboardFeed(c.Keys);
    // Only this member is wanted: when the archive holds just B.TXT, the outcome is NotFound and
    // nothing is written.
    WantedName = "A.TXT";
    BarStep = 10;
    BarCounter = 1.0;
    ExpandArchive(LenString<255>("A:\\TEST.ARC"));
    EXPECT_EQ(LastOutcome, c.Outcome);
    EXPECT_NE(ScreenText().find(c.Shown), std::string::npos) << ScreenText();
    fs::path out = root / "c" / "A.TXT";
    if (c.After) {
      EXPECT_EQ(ReadFile(out), c.After);
    } else if (!fs::is_directory(out)) {
      EXPECT_FALSE(fs::exists(out));
    }
    // Nothing else is left in the target: no half-written file beside it.
    int entries = 0;
    for (auto it = fs::directory_iterator(root / "c"); it != fs::directory_iterator(); ++it)
      ++entries;
    // One entry is left if a file was written or something was there before: "written" gives 1,
    // "missing" gives 0, and the folder case gives 1 for the folder itself.
    EXPECT_EQ(entries, (c.After || c.Existing) ? 1 : 0);
    fs::remove_all(root);
  }
}

}  // namespace
