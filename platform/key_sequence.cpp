// ESC sequences from the terminal as BIOS key codes.
#include "platform/key_sequence.h"

namespace platform {
namespace {

constexpr char32_t Esc = 0x1B;
constexpr size_t MaxSequence = 16;  // longer than any key sends: the rest is noise

// The keys that sequences name, with their scan codes plain and with Shift,
// Ctrl and Alt (0: the PC has no such combination, the plain code is used).
enum class Named {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Ins,
  Del,
  Centre,
  None
};

struct Scans {
  uint8_t Plain, Shift, Ctrl, Alt;
};

constexpr Scans NamedScans[] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x48, 0, 0x8D, 0x98},    {0x50, 0, 0x91, 0xA0},    {0x4B, 0, 0x73, 0x9B},
    {0x4D, 0, 0x74, 0x9D},    {0x47, 0, 0x77, 0x97},    {0x4F, 0, 0x75, 0x9F},
    {0x49, 0, 0x84, 0x99},    {0x51, 0, 0x76, 0xA1},    {0x52, 0, 0x92, 0xA2},
    {0x53, 0, 0x93, 0xA3},    {0x4C, 0, 0x8F, 0},
};

// Modifier bits as xterm counts them (its parameter less one).
constexpr int ShiftBit = 1, AltBit = 2, CtrlBit = 4, MetaBit = 8;

uint16_t ScanKey(Named key, int modifiers) {
  const Scans& scans = NamedScans[static_cast<int>(key)];
  uint8_t scan = 0;
  if (modifiers & (AltBit | MetaBit)) {
    scan = scans.Alt;
  } else if (modifiers & CtrlBit) {
    scan = scans.Ctrl;
  } else if (modifiers & ShiftBit) {
    scan = scans.Shift;
  }
  return static_cast<uint16_t>((scan != 0 ? scan : scans.Plain) << 8);
}

// Scan codes of Alt with a letter, a digit or a punctuation key of the US layout.
uint8_t AltScan(char32_t c) {
  static constexpr uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return Letters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return Letters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x78 + (c - '1'));
  switch (c) {
    case '0':
      return 0x81;
    case '-':
      return 0x82;
    case '=':
      return 0x83;
    case '\r':
    case '\n':
      return 0x1C;
    case 0x7F:
    case 0x08:
      return 0x0E;
    case '\t':
      return 0xA5;
    case ']':
      return 0x1B;
    case ';':
      return 0x27;
    case '\'':
      return 0x28;
    case '`':
      return 0x29;
    case '\\':
      return 0x2B;
    case ',':
      return 0x33;
    case '.':
      return 0x34;
    case '/':
      return 0x35;
    default:
      return 0;
  }
}

// The key of a final letter, as CSI and SS3 sequences use it.
Named LetterKey(char32_t final) {
  switch (final) {
    case 'A':
      return Named::Up;
    case 'B':
      return Named::Down;
    case 'C':
      return Named::Right;
    case 'D':
      return Named::Left;
    case 'H':
      return Named::Home;
    case 'F':
      return Named::End;
    case 'E':
    case 'G':
      return Named::Centre;
    case 'P':
      return Named::F1;
    case 'Q':
      return Named::F2;
    case 'R':
      return Named::F3;
    case 'S':
      return Named::F4;
    default:
      return Named::None;
  }
}

// The key of a "CSI n ~" sequence.
Named TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Named::Home;
    case 2:
      return Named::Ins;
    case 3:
      return Named::Del;
    case 4:
    case 8:
      return Named::End;
    case 5:
      return Named::PageUp;
    case 6:
      return Named::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<Named>(static_cast<int>(Named::F1) + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<Named>(static_cast<int>(Named::F6) + n - 17);
    case 23:
      return Named::F11;
    case 24:
      return Named::F12;
    default:
      return Named::None;
  }
}

// The vt100's F5 to F10 (its keypad keys as the terminal description names them).
Named Vt100Key(char32_t final) {
  switch (final) {
    case 't':
      return Named::F5;
    case 'u':
      return Named::F6;
    case 'v':
      return Named::F7;
    case 'l':
      return Named::F8;
    case 'w':
      return Named::F9;
    case 'x':
      return Named::F10;
    default:
      return Named::None;
  }
}

EscDecode Found(Named key, int modifiers, uint16_t& biosKey) {
  if (key == Named::None) return EscDecode::Swallow;
  biosKey = ScanKey(key, modifiers);
  return EscDecode::Key;
}

// Up to two numeric parameters: "n", "n;m" or "" (0).
void Parameters(std::u32string_view params, int& first, int& second) {
  first = 0;
  second = 0;
  int* target = &first;
  for (char32_t c : params) {
    if (c == ';') {
      if (target == &second) return;
      target = &second;
    } else if (c >= '0' && c <= '9' && *target < 1000) {
      *target = *target * 10 + static_cast<int>(c - '0');
    }
  }
}

// "[" and what follows it: the Linux console's "[[A" to "[[E", or a control
// sequence of parameters, intermediates and one final byte.
EscDecode DecodeCsi(std::u32string_view seq, int alt, uint16_t& biosKey) {
  if (seq.size() >= 1 && seq[0] == '[') {
    if (seq.size() == 1) return EscDecode::More;
    if (seq[1] >= 'A' && seq[1] <= 'E')
      return Found(static_cast<Named>(static_cast<int>(Named::F1) + (seq[1] - 'A')), alt, biosKey);
    return EscDecode::Swallow;
  }
  size_t i = 0;
  // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
  while (i < seq.size() && seq[i] >= 0x20 && seq[i] <= 0x3F && seq[i] != '$') ++i;
  if (i == seq.size()) return EscDecode::More;
  char32_t final = seq[i];
  if ((final < 0x40 && final != '$') || final > 0x7E || i + 1 != seq.size())
    return EscDecode::Swallow;
  int first, second;
  Parameters(seq.substr(0, i), first, second);
  int modifiers = (second > 1 ? second - 1 : 0) | alt;
  switch (final) {
    case '~':
      return Found(TildeKey(first), modifiers, biosKey);
    case '$':
      return Found(TildeKey(first), modifiers | ShiftBit, biosKey);  // rxvt
    case '^':
      return Found(TildeKey(first), modifiers | CtrlBit, biosKey);  // rxvt
    case '@':
      return Found(TildeKey(first), modifiers | CtrlBit | ShiftBit, biosKey);
    case 'Z':
      biosKey = 0x0F << 8;  // Shift+Tab
      return EscDecode::Key;
    default:
      return Found(LetterKey(final), modifiers, biosKey);
  }
}

// "O" and what follows it: optional modifier digits and one final byte.
EscDecode DecodeSs3(std::u32string_view seq, int alt, uint16_t& biosKey) {
  size_t i = 0;
  int modifier = 0;
  while (i < seq.size() && seq[i] >= '0' && seq[i] <= '9') {
    modifier = modifier * 10 + static_cast<int>(seq[i] - '0');
    ++i;
  }
  if (i == seq.size()) return EscDecode::More;
  if (i + 1 != seq.size() || modifier > 16) return EscDecode::Swallow;
  int modifiers = (modifier > 1 ? modifier - 1 : 0) | alt;
  char32_t final = seq[i];
  if (final == 'M') {
    biosKey = modifiers & (AltBit | MetaBit) ? 0x1C << 8 : 13;  // keypad Enter
    return EscDecode::Key;
  }
  Named key = LetterKey(final);
  if (key == Named::None) key = Vt100Key(final);
  return Found(key, modifiers, biosKey);
}

}  // namespace

EscDecode DecodeEscSequence(std::u32string_view rest, bool ended, uint16_t& biosKey) {
  biosKey = 0;
  if (ended) {
    // A lone ESC, or a second one typed at once, is the ESC key; Alt+O and
    // Alt+[ are the starts of sequences that went no further.
    if (rest.empty() || rest == U"\x1B") {
      biosKey = 27;
      return EscDecode::Key;
    }
    if (rest.size() == 1 && (rest[0] == 'O' || rest[0] == '[')) {
      biosKey = static_cast<uint16_t>((rest[0] == '[' ? 0x1A : 0x18) << 8);
      return EscDecode::Key;
    }
    return EscDecode::Swallow;
  }
  if (rest.empty()) return EscDecode::More;
  if (rest.size() > MaxSequence) return EscDecode::Swallow;
  int alt = 0;
  // ESC before a whole sequence: the key with Alt, as rxvt sends it.
  if (rest[0] == Esc) {
    if (rest.size() == 1) return EscDecode::More;
    if (rest[1] != '[' && rest[1] != 'O') return EscDecode::Swallow;
    rest.remove_prefix(1);
    alt = AltBit;
  }
  if (rest[0] == '[') return DecodeCsi(rest.substr(1), alt, biosKey);
  if (rest[0] == 'O' && (alt != 0 || rest.size() > 1)) {
    return DecodeSs3(rest.substr(1), alt, biosKey);
  }
  if (rest[0] == 'O') return EscDecode::More;
  uint8_t scan = AltScan(rest[0]);
  if (scan == 0) return EscDecode::Swallow;
  biosKey = static_cast<uint16_t>(scan << 8);
  return EscDecode::Key;
}

}  // namespace platform
