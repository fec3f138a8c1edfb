// A child's terminal output back to CP437, and the user's keys as a
// terminal sends them.
#include <curses.h>
#include <gtest/gtest.h>

#include "platform/child_console.h"
#include "platform/terminal.h"

namespace {

using platform::ChildKeyBytes;
using platform::ChildOutput;
using platform::ChildOutputDecode;

std::string Decode(std::string_view bytes) {
  ChildOutput state;
  std::string out;
  ChildOutputDecode(state, bytes, out);
  return out;
}

struct DecodeCase {
  const char* Name;
  std::string In;
  std::string Out;
};

// Broken UTF-8 gives one ? for a cut sequence, not one for each byte: E2 95 before z is a single
// ?. A low byte in the output may be a glyph, as U+263A becomes 01; 7F comes from U+2302, while a
// raw DEL is dropped.
const DecodeCase DecodeCases[] = {
    {"controls kept", "a\r\nb\bc\a\t", "a\r\nb\bc\a\t"},
    {"glyphs", "\u2554\u2550\u2557 \u263A \u00E9 \u2302", "\xC9\xCD\xBB \x01 \x82 \x7F"},
    {"no CP437 byte", "x\u20ACy\U0001F600z", "x?y?z"},
    {"stray continuation", "a\x80z", "a?z"},
    {"lead cut short", "a\xE2\x95z", "a?z"},
    {"lead cut by escape", "\xC3\033[1mz", "?z"},
    {"overlong form", "\xC0\xAF\xE0\x80\xAFz", "???z"},
    {"surrogate", "\xED\xA0\x80z", "?z"},
    {"NUL and DEL dropped",
     std::string("a\0b\x7F"
                 "c",
                 5),
     "abc"},
    {"CSI dropped", "a\033[2J\033[1;31mb\033[?25lc", "abc"},
    {"control inside CSI acts", "\033[1\r2m", "\r"},
    {"OSC to BEL", "a\033]0;title\007b", "ab"},
    {"OSC to ST", "a\033]2;t\033\\b", "ab"},
    {"DCS to ST", "a\033Pq#0\033\\b", "ab"},
    {"two-byte escapes", "a\033=b\033(Bc\0337d", "abcd"},
    {"escape in a string starts a new one", "\033]0;x\033[1mz", "z"},
};

TEST(ChildOutputDecode, Cases) {
  for (const DecodeCase& c : DecodeCases) EXPECT_EQ(Decode(c.In), c.Out) << c.Name;
}

// The state carries across reads: every case cut at every point gives the same.
TEST(ChildOutputDecode, SplitAnywhere) {
  for (const DecodeCase& c : DecodeCases) {
    // cut runs from 1 to size - 1, so both pieces hold bytes. A sequence left open at the end of
    // the first piece has to wait in state: a glyph cut after its first byte still gives one CP437
    // byte and no ?.
    for (size_t cut = 1; cut < c.In.size(); ++cut) {
      ChildOutput state;
      std::string out;
      ChildOutputDecode(state, std::string_view(c.In).substr(0, cut), out);
      ChildOutputDecode(state, std::string_view(c.In).substr(cut), out);
      EXPECT_EQ(out, c.Out) << c.Name << " cut at " << cut;
    }
  }
}

TEST(ChildKeyBytes, AsATerminalSendsThem) {
  // Curses keys are moved up by this offset, as their codes overlap with characters: KEY_UP is 259
  // in ncurses, which is also U+0103.
  const int F = platform::TerminalFunctionKey;
  struct {
    int Key;
    std::string Bytes;
  } cases[] = {
      {'y', "y"},
      {'\r', "\r"},
      {'\n', "\r"},
      {F + KEY_ENTER, "\r"},
      {127, "\x7F"},
      {8, "\x7F"},
      {F + KEY_BACKSPACE, "\x7F"},
      {27, "\x1B"},
      {3, "\x03"},
      {0xE9, "\xC3\xA9"},
      {0x2554, "\xE2\x95\x94"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {F + KEY_F(10), ""},
      {F + KEY_UP, ""},
      {platform::TerminalNoKey, ""},
      {-1, ""},
  };
  // Empty bytes mean the key sends nothing, as for F10 or no key at all. 8, 127 and KEY_BACKSPACE
  // all become 7F, and both line ends become CR.
  for (const auto& c : cases) EXPECT_EQ(ChildKeyBytes(c.Key), c.Bytes) << c.Key;
}

}  // namespace
