// The CP437 glyph table against glibc's iconv, the reverse lookup, and the
// plain DOS console's byte output and key echo.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <string>

#include "platform/cp437.h"
#include "platform/dos_stdio.h"

namespace {

// Compares the glyph table with iconv and with literal glyphs, then looks it up backwards, and
// last runs the console calls with pipes in place of the standard handles. iconv is the reference
// only from 0x20 up. A console test must call Finish before it ends, since until then standard
// input and output belong to the pipes.
std::string IconvCp437(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1, outLeft = sizeof out;
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  return std::string(out, sizeof out - outLeft);
}

TEST(Cp437, PrintableBytesAgreeWithIconv) {
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    // iconv gives the DEL control for 0x7F while the table gives a glyph, so the next test checks
    // that byte.
    if (byte == 0x7F) continue;
    std::string expected = IconvCp437(static_cast<uint8_t>(byte));
    ASSERT_FALSE(expected.empty()) << "iconv has no CP437";
    EXPECT_EQ(platform::Cp437ToUtf8(static_cast<uint8_t>(byte)), expected) << "byte " << byte;
  }
}

TEST(Cp437, ControlBytesShowTheirGlyphs) {
  const std::string expected = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  std::string low;
  for (int byte = 0; byte < 0x20; ++byte) low += platform::Cp437ToUtf8(static_cast<uint8_t>(byte));
  EXPECT_EQ(low, expected);
  EXPECT_EQ(platform::Cp437ToUnicode(0x7F), U'⌂');
}

TEST(Cp437, ReverseLookupFindsEveryGlyph) {
  // Byte 0 is left out: it shows a blank, and a blank looks up as 0x20, so it cannot return to
  // itself.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(platform::UnicodeToCp437(platform::Cp437ToUnicode(static_cast<uint8_t>(byte))), byte);
  }
  EXPECT_EQ(platform::UnicodeToCp437(U' '), 0x20);  // not the blank of 0x00
  EXPECT_EQ(platform::UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(platform::UnicodeToCp437(0x7F), -1);
}

TEST(Cp437, TextConvertsByteByByte) {
  EXPECT_EQ(platform::Cp437ToUtf8(std::string_view("A\xC9\xCD\xBB\x01")), "A╔═╗☺");
  EXPECT_EQ(platform::Cp437ToUtf8(std::string_view("")), "");
}

// Runs the plain console with standard input and output on pipes.
struct Redirected {
  int SavedIn = -1, SavedOut = -1;
  int InWrite = -1, OutRead = -1;

  Redirected(const std::string& input) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    // Nothing reads yet, so the input must fit in the pipe's buffer or this write blocks.
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    SavedIn = dup(STDIN_FILENO);
    SavedOut = dup(STDOUT_FILENO);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    // Standard output is now the only write end, so the read loop in Finish ends once that is
    // restored.
    close(out[1]);
    OutRead = out[0];
  }

  // Restores the standard handles and gives what was written.
  std::string Finish() {
    // Flushing comes first, or text still buffered would go to the restored output and not to the
    // pipe.
    platform::StdFlush();
    dup2(SavedIn, STDIN_FILENO);
    dup2(SavedOut, STDOUT_FILENO);
    close(SavedIn);
    close(SavedOut);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(OutRead, buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    close(OutRead);
    return out;
  }
};

TEST(PlainConsole, ControlCharactersPassOthersShowAsGlyphs) {
  Redirected io("");
  // Tab is not passed on: byte 9 comes out as its glyph ○, just as 0x01 and 0x1B do.
  platform::StdWrite("A\r\n\b\a\x01\x1B\t\xB0");
  EXPECT_EQ(io.Finish(), "A\r\n\b\a☺←○░");
}

TEST(PlainConsole, KeysFromAPipeAreEchoedUntilTheInputEnds) {
  Redirected io("yN");
  EXPECT_EQ(platform::StdReadKeyEcho(), 'y');
  EXPECT_EQ(platform::StdReadKeyEcho(), 'N');
  EXPECT_EQ(platform::StdReadKeyEcho(), -1);
  EXPECT_EQ(platform::StdReadKeyEcho(), -1);
  EXPECT_EQ(io.Finish(), "yN");
}

}  // namespace
