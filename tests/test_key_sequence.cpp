// ESC sequences read as PC keys: fed one character at a time, as they
// arrive from the terminal, each must give one key or be swallowed whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/key_sequence.h"

namespace {

using platform::DecodeEscSequence;
using platform::EscDecode;

constexpr int Swallowed = -1;
constexpr uint16_t Scan(uint8_t scan) {
  return static_cast<uint16_t>(scan << 8);
}

// Feeds the characters after the ESC one by one; then, if the decoder still
// wants more, tells it that nothing else came. The key, or Swallowed.
int Decode(const std::u32string& rest, size_t* usedOut = nullptr) {
  uint16_t key = 0;
  for (size_t used = 1; used <= rest.size(); ++used) {
    EscDecode result = DecodeEscSequence(std::u32string_view(rest).substr(0, used), false, key);
    if (result == EscDecode::More) continue;
    if (usedOut) *usedOut = used;
    return result == EscDecode::Key ? key : Swallowed;
  }
  if (usedOut) *usedOut = rest.size();
  return DecodeEscSequence(rest, true, key) == EscDecode::Key ? key : Swallowed;
}

TEST(KeySequence, FunctionKeysOfEveryCommonTerminal) {
  const std::pair<std::u32string, int> cases[] = {
      {U"[21~", Scan(0x44)},      // F10: xterm, vt220, the Linux console, rxvt, tmux
      {U"Ox", Scan(0x44)},        // F10: vt100
      {U"OP", Scan(0x3B)},        // F1: xterm, vt100
      {U"[11~", Scan(0x3B)},      // F1: rxvt
      {U"[[A", Scan(0x3B)},       // F1: the Linux console
      {U"[[E", Scan(0x3F)},       // F5: the Linux console
      {U"[15~", Scan(0x3F)},      // F5
      {U"Ot", Scan(0x3F)},        // F5: vt100
      {U"[24~", Scan(0x86)},      // F12
      {U"[21;2~", Scan(0x5D)},    // Shift+F10
      {U"[21$", Scan(0x5D)},      // Shift+F10: rxvt
      {U"[21;5~", Scan(0x67)},    // Ctrl+F10
      {U"[21^", Scan(0x67)},      // Ctrl+F10: rxvt
      {U"[21;3~", Scan(0x71)},    // Alt+F10
      {U"\x1B[21~", Scan(0x71)},  // Alt+F10: rxvt
      {U"[1;2P", Scan(0x54)},     // Shift+F1: xterm
      {U"O2P", Scan(0x54)},       // Shift+F1: older xterm
      {U"[A", Scan(0x48)},
      {U"OA", Scan(0x48)},
      {U"[B", Scan(0x50)},
      {U"[C", Scan(0x4D)},
      {U"[D", Scan(0x4B)},
      {U"[1;5D", Scan(0x73)},
      {U"[1;3A", Scan(0x98)},
      {U"[1;2A", Scan(0x48)},
      {U"[H", Scan(0x47)},
      {U"OH", Scan(0x47)},
      {U"[1~", Scan(0x47)},
      {U"[7~", Scan(0x47)},
      {U"[F", Scan(0x4F)},
      {U"[4~", Scan(0x4F)},
      {U"[8~", Scan(0x4F)},
      {U"[2~", Scan(0x52)},
      {U"[3~", Scan(0x53)},
      {U"[5~", Scan(0x49)},
      {U"[6~", Scan(0x51)},
      {U"[E", Scan(0x4C)},
      {U"[G", Scan(0x4C)},
      {U"[Z", Scan(0x0F)},
      {U"OM", 13},
  };
  for (const auto& [rest, key] : cases) {
    size_t used = 0;
    EXPECT_EQ(Decode(rest, &used), key) << std::string(rest.begin(), rest.end());
    EXPECT_EQ(used, rest.size()) << "a key ends with its last character";
  }
}

TEST(KeySequence, AltCombinationsGiveTheirBiosCodes) {
  const std::pair<std::u32string, int> cases[] = {
      {U"a", Scan(0x1E)},
      {U"A", Scan(0x1E)},
      {U"q", Scan(0x10)},
      {U"z", Scan(0x2C)},
      {U"m", Scan(0x32)},
      {U"x", Scan(0x2D)},
      {U"1", Scan(0x78)},
      {U"0", Scan(0x81)},
      {U"-", Scan(0x82)},
      {U"=", Scan(0x83)},
      {U"\r", Scan(0x1C)},
      {U"\x7F", Scan(0x0E)},
      {U"\t", Scan(0xA5)},
      {U"/", Scan(0x35)},
      // Alt+O and Alt+[ start sequences: they are known once nothing follows.
      {U"O", Scan(0x18)},
      {U"[", Scan(0x1A)},
  };
  for (const auto& [rest, key] : cases)
    EXPECT_EQ(Decode(rest), key) << std::string(rest.begin(), rest.end());
}

TEST(KeySequence, OnlyALoneEscIsTheEscKey) {
  EXPECT_EQ(Decode(U""), 27);
  EXPECT_EQ(Decode(U"\x1B"), 27);  // ESC typed twice at once
  // Unknown, damaged and unfinished sequences are swallowed, never ESC.
  const std::u32string cases[] = {
      U"[99~",
      U"[200~",
      U"[1;5X",
      U"[?1;2c",
      U"[M",
      U"[[Z",
      U"Oz",
      U"O5",
      U"[21",
      U"[1;",
      U"\x1B"
      U"x",
      U"\x1B[",
      U"!",
      U"\u00E9",
      U"[123456789012345678~",
  };
  for (const std::u32string& rest : cases) {
    size_t used = 0;
    EXPECT_EQ(Decode(rest, &used), Swallowed) << std::string(rest.begin(), rest.end());
  }
}

}  // namespace
