// The README's screen pictures are what the installer shows now: rendered
// again from the real program, each equals the committed file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built screen_pictures program into a fresh temporary folder and compares three pictures
// from it with the committed ones byte for byte, so even a changed line ending counts. The folder
// stays behind, since the failure message points into it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ScreenPictures, CommittedPicturesAreCurrent) {
  char pattern[] = "/tmp/kit_pictures_test_XXXXXX";
  // mkdtemp writes the real name over the X's, so the pattern is a writable array and is read only
  // after this call.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path rendered = pattern;
  const std::string command = KIT_BIN_DIR "/screen_pictures '" + rendered.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name :
       {"installer-main.svg", "installer-progress.svg", "installer-finished.svg"}) {
    const fs::path committed = fs::path(KIT_SOURCE_DIR) / "doc" / "screens" / name;
    ASSERT_TRUE(fs::exists(committed)) << committed;
    // EXPECT_EQ would print both pictures in full on a mismatch.
    EXPECT_TRUE(ReadFile(rendered / name) == ReadFile(committed))
        << "doc/screens/" << name << " differs from the screen the installer shows now;"
        << " run scripts/pictures and look at the change (" << (rendered / name) << ")";
  }
}

}  // namespace
