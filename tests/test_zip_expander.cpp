// Every member of the legacy ZIP archives through the installer's expander:
// the accepted ones written with the right CRC-32, the others reported with
// their code and passed over; and walks whose sizes would wrap the position.
// Runs in-process on the console's cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "arcpack/zip_writer.h"
#include "expand/arc_format.h"
#include "expand/crc.h"
#include "expand/expander.h"
#include "expand/zip_format.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tests/expander_drives.h"
#include "tests/key_script_guard.h"
#include "tests/outside_data.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The console's window as text, row by row.
std::string ScreenText() {
  std::string text;
  for (int row = 0; row < platform::ScreenRows; ++row) {
    for (int col = 0; col < platform::ScreenColumns; ++col) {
      text += static_cast<char>(platform::VideoGet(col, row).Char);
    }
    text += '\n';
  }
  return text;
}

struct ExpandRun {
  fs::path Root;
  ExpandRun(const fs::path& archive) {
    char pattern[] = "/tmp/kit-zipexp-XXXXXX";
    Root = mkdtemp(pattern);
    fs::create_directories(Root / "a");
    fs::create_directories(Root / "c");
    // A private copy: the shared fixtures may carry no write bits, and the
    // expander opens its archive for reading and writing.
    fs::copy_file(archive, Root / "a" / "TEST.ZIP");
    fs::permissions(Root / "a" / "TEST.ZIP", fs::perms::owner_read | fs::perms::owner_write);
    std::string error;
    EXPECT_TRUE(StartExpanderDrives(Root / "a", Root / "c", error)) << error;
  }
  ~ExpandRun() { fs::remove_all(Root); }
};

TEST(ZipExpanderFixtures, EveryMember) {
  fs::path dir = FixturesDir() / "zip-legacy";
  KIT_NEED_FIXTURE(dir);
  int written = 0, reported = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".zip") continue;
    std::vector<uint8_t> data = ReadFile(entry.path());
    size_t pos = 0;
    MemberInfo info;
    uint32_t dataOffset = 0;
    while (pos < data.size() &&
           ParseZipLocalHeader(data.data() + pos, data.size() - pos, info, dataOffset)) {
      pos += dataOffset + info.CompressedSize;
      bool accepted = (info.MethodCode == 101 && info.ZipMethod == 1) ||
                      (info.MethodCode >= 106 && info.MethodCode <= 109 && info.ZipMethod == 6);
      bool flatName = info.Name.View().find('/') == std::string_view::npos;
      ExpandRun run(entry.path());
      WantedName = info.Name;
      BarStep = 1;
      BarCounter = 1.0;
      ExpandArchive(LenString<255>("A:\\TEST.ZIP"));
      std::string screen = ScreenText();
      std::string what = entry.path().filename().string() + ": " + info.Name.Str();
      fs::path out = run.Root / "c" / info.Name.Str();
      if (accepted && flatName) {
        std::vector<uint8_t> bytes = ReadFile(out);
        EXPECT_EQ(~Crc32Zip(bytes.data(), static_cast<uint32_t>(bytes.size()), 0xFFFFFFFFu),
                  info.Crc)
            << what;
        EXPECT_EQ(screen.find("warning - CRC mismatch!"), std::string::npos) << what;
        ++written;
      } else if (!accepted) {
        // Reported with its code, and nothing written for it.
        std::string line =
            info.Name.Str() + " was packed with type " + std::to_string(info.MethodCode);
        EXPECT_NE(screen.find(line), std::string::npos) << what << "\n" << screen;
        EXPECT_FALSE(fs::exists(out)) << what;
        ++reported;
      } else {
        // A stored folder name cannot be created in the target directory.
        EXPECT_NE(screen.find("Could not create " + info.Name.Str()), std::string::npos) << what;
      }
    }
  }
  // 7 shrunk and over 140 imploded members; the shrunk one with flag bits 1
  // and 2 (code 104), the stored, reduced and deflated ones are reported.
  EXPECT_GT(written, 140);
  EXPECT_GT(reported, 10);
}

// A member size that would carry the next header's place past 4 GB, back
// onto the member's own header: the member is reported once and the walk
// ends instead of reading that header for ever.
TEST(ZipExpander, SizeNear4GbEndsTheWalk) {
  auto put32 = [](std::vector<uint8_t>& at, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  const std::string name = "LOOP.TXT";
  std::vector<uint8_t> arc(29, 0);  // method 2, data from byte 29
  arc[0] = 0x1A;
  arc[1] = 2;
  std::copy(name.begin(), name.end(), arc.begin() + 2);
  put32(arc, 15, 0u - 29u);
  std::vector<uint8_t> zip(30, 0);  // stored, name of 8 bytes, data from byte 38
  put32(zip, 0, ZipLocalSignature);
  put32(zip, 18, 0u - 38u);
  zip[26] = static_cast<uint8_t>(name.size());
  zip.insert(zip.end(), name.begin(), name.end());
  struct Case {
    std::vector<uint8_t> Archive;
    std::string Report;
  } const cases[] = {
      {arc, "LOOP.TXT was packed with type 2"},
      {zip, "LOOP.TXT was packed with type 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Report);
    char pattern[] = "/tmp/kit-wrap-XXXXXX";
    fs::path source = fs::path(mkdtemp(pattern)) / "TEST.ZIP";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.Archive.data()),
               static_cast<std::streamsize>(c.Archive.size()));
    {
      ExpandRun run(source);
      WantedName = "LOOP.TXT";
      ExpandArchive(LenString<255>("A:\\TEST.ZIP"));
      std::string screen = ScreenText();
      size_t first = screen.find(c.Report);
      EXPECT_NE(first, std::string::npos) << screen;
      EXPECT_EQ(screen.find(c.Report, first + 1), std::string::npos) << screen;
    }
    fs::remove_all(source.parent_path());
  }
}

// A member whose output is shorter or longer than its header's size is
// damaged even when the CRC matches: a method 11 tree count out of range
// gives nothing, whose CRC is 0; sizes one off in either direction.
TEST(ZipExpander, OutputLengthOtherThanTheHeaderSays) {
  auto put32 = [](std::vector<uint8_t>& at, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  auto arcMember = [](uint8_t method, const std::vector<uint8_t>& packed, uint32_t size,
                      uint16_t crc) {
    ArcHeader header;
    header.Marker = ArcMarker;
    header.Method = method;
    std::strcpy(header.Name, "DATA.TXT");
    header.PackedSize = static_cast<uint32_t>(packed.size());
    header.Crc = crc;
    header.ExpandedSize = size;
    std::vector<uint8_t> arc(ArcHeaderSize);
    FormatArcHeader(header, arc.data());
    arc.insert(arc.end(), packed.begin(), packed.end());
    arc.push_back(ArcMarker);
    arc.push_back(0);
    return arc;
  };
  auto zipMember = [&](int sizeDelta) {
    ZipMemberSpec m;
    m.Name = "DATA.TXT";
    m.Data.assign(300, 'x');
    m.Packing = ZipPacking::Shrink;
    std::vector<uint8_t> zip = BuildZipArchive({m});
    put32(zip, 22, static_cast<uint32_t>(300 + sizeDelta));  // the local header's size
    return zip;
  };
  std::vector<uint8_t> noTree = {0xFF, 0xFF};  // 65535 tree entries: nothing comes out
  noTree.resize(100, 0);
  const std::vector<uint8_t> ab = {'A', 'B'};
  std::vector<uint8_t> abPacked = LzwRleEncode(ab.data(), ab.size());
  uint16_t abCrc = Crc16Arc(ab.data(), 2, 0);
  struct Case {
    const char* What;
    std::vector<uint8_t> Archive;
    bool Damaged;
  } const cases[] = {
      {"method 11, 0 of 100 bytes", arcMember(11, noTree, 100, 0), true},
      {"method 10, 2 bytes, size 1", arcMember(10, abPacked, 1, abCrc), true},
      {"method 10, 2 bytes, size 3", arcMember(10, abPacked, 3, abCrc), true},
      {"method 10, 2 bytes, size 2", arcMember(10, abPacked, 2, abCrc), false},
      {"shrink, size one short", zipMember(-1), true},
      {"shrink, size one over", zipMember(1), true},
      {"shrink, right size", zipMember(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    char pattern[] = "/tmp/kit-length-XXXXXX";
    fs::path source = fs::path(mkdtemp(pattern)) / "TEST.ZIP";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.Archive.data()),
               static_cast<std::streamsize>(c.Archive.size()));
    {
      ExpandRun run(source);
      WantedName = "DATA.TXT";
      BarStep = 1;
      BarCounter = 1.0;
      ExpandArchive(LenString<255>("A:\\TEST.ZIP"));
      std::string screen = ScreenText();
      EXPECT_NE(screen.find("Expanding DATA.TXT"), std::string::npos) << screen;
      EXPECT_EQ(screen.find("warning - CRC mismatch!") != std::string::npos, c.Damaged) << screen;
      // A damaged member is not kept, whichever check found it.
      EXPECT_EQ(LastOutcome, c.Damaged ? ExpandOutcome::Damaged : ExpandOutcome::Written);
    }
    fs::remove_all(source.parent_path());
  }
}

// CR, BS and BEL in a member's name land in the cells as their glyphs on
// the "Expanding" line and at the overwrite prompt; none moves the cursor.
TEST(ZipExpander, ControlCharactersInNamesShowAsGlyphs) {
  GuardScriptedKeys();
  const std::string name = "A\rB\bC\a";
  std::vector<ZipMemberSpec> members(2);
  for (ZipMemberSpec& m : members) {
    m.Name = name;
    m.Data.assign(300, 'x');
    m.Packing = ZipPacking::Shrink;
  }
  std::vector<uint8_t> zip = BuildZipArchive(members);
  char pattern[] = "/tmp/kit-names-XXXXXX";
  fs::path source = fs::path(mkdtemp(pattern)) / "TEST.ZIP";
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  {
    ExpandRun run(source);
    WantedName = name;
    BarStep = 10;
    BarCounter = 1.0;
    platform::KeyboardFeed("n");
    ExpandArchive(LenString<255>("A:\\TEST.ZIP"));
    std::string screen = ScreenText();
    // The name padded to 14 and to 12 characters.
    EXPECT_EQ(screen.substr(0, 27), "Expanding " + name + std::string(8, ' ') + " - ") << screen;
    EXPECT_EQ(screen.substr(81, 42), name + std::string(6, ' ') + " exists.  Overwrite it [Y/N]:N")
        << screen;
    EXPECT_EQ(ReadFile(run.Root / "c" / name), members[0].Data);
  }
  fs::remove_all(source.parent_path());
}

// arcpack test decodes every shrunk and imploded member of the fixtures,
// the shrunk one with flag bits 1 and 2 included, and fails the rest: an
// archive is good only when the kit can expand every member.
TEST(ZipExpanderFixtures, ArcpackTestOfEveryArchive) {
  fs::path dir = FixturesDir() / "zip-legacy";
  KIT_NEED_FIXTURE(dir);
  int ok = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".zip") continue;
    std::string command =
        std::string(KIT_BIN_DIR) + "/arcpack test '" + entry.path().string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    int others = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string text = line;
      output += text;
      bool zipMethod =
          text.find(" shrink ") != std::string::npos || text.find(" implode ") != std::string::npos;
      if (zipMethod) {
        EXPECT_NE(text.find(" OK"), std::string::npos) << entry.path() << ": " << text;
        ++ok;
      } else if (text.find(" FAILED: ") != std::string::npos) {
        EXPECT_NE(text.find("no decoder"), std::string::npos) << entry.path() << ": " << text;
        ++others;
      }
    }
    EXPECT_EQ(pclose(pipe), others ? 256 : 0) << entry.path() << "\n" << output;
  }
  EXPECT_GT(ok, 145);
}

}  // namespace
