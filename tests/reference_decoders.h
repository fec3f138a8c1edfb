// Plain whole-buffer decoders for ARC methods 10 and 11 and for shrink, written for tests
// as a second reading of the formats: bit by bit, every rule spelled out, no
// speed tricks and no resumable state. The kit's fast decoders must give the
// same bytes. Where the format leaves damaged data open, these stop at the
// first such point and say so.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// How a reference decode ended.
enum class RefEnding : uint8_t {
  EndCode,     // the end code or end symbol was read
  InputEnded,  // the data ran out before it
  Refused,     // method 11: EntryCount above 629, nothing decoded
  Damaged,     // data whose meaning the format leaves open; output so far stands
};

struct RefResult {
  std::vector<uint8_t> Output;
  RefEnding Ending = RefEnding::InputEnded;
};

// Whether a decoder's output agrees with the reference: the same bytes, or,
// where the reference met damage, the same bytes as far as both went.
inline bool AgreesWithReference(const RefResult& want, const std::vector<uint8_t>& got) {
  if (want.Ending != RefEnding::Damaged) return got == want.Output;
  const size_t common = std::min(got.size(), want.Output.size());
  return std::equal(want.Output.begin(), want.Output.begin() + static_cast<long>(common),
                    got.begin());
}

// LSB-first bit reader over a whole buffer.
struct RefBits {
  const std::vector<uint8_t>* Data = nullptr;
  size_t Pos = 0;  // in bits

  int Bit(size_t at) const { return ((*Data)[at / 8] >> (at % 8)) & 1; }
  // k bits, first bit read as bit 0; false (nothing consumed) if the data ends.
  bool Read(int k, uint32_t& value) {
    if (Pos + static_cast<size_t>(k) > Data->size() * 8) return false;
    value = 0;
    for (int i = 0; i < k; ++i) value |= static_cast<uint32_t>(Bit(Pos + i)) << i;
    Pos += static_cast<size_t>(k);
    return true;
  }
  // k bits, those past the end of the data taken as 0.
  uint32_t ReadPadded(int k) {
    uint32_t value = 0;
    for (int i = 0; i < k; ++i, ++Pos)
      if (Pos < Data->size() * 8) value |= static_cast<uint32_t>(Bit(Pos)) << i;
    return value;
  }
};

// ---------------------------------------------------------------- method 10

constexpr int RefLzwMaxEntry = 7935;
constexpr int RefLzwHistory = 500;
constexpr unsigned RefLzwStringModeCount = 375;

struct RefLzwModel {
  int CodeWidth = 1;
  unsigned WidthLimit = 2;
  int FlagMode = 1;
  int HighestCode = 0;
  uint8_t FirstByte = 0;  // low byte only; 0xFF after a code above HighestCode
  int PreviousCode = 0;
  int ReplaceCursor = 1;
  unsigned StringCount = 0;
  std::array<uint8_t, RefLzwHistory> KindHistory{};
  int HistoryIndex = 0;
  std::vector<int> Prefix = std::vector<int>(RefLzwMaxEntry + 1, 0);
  std::vector<uint8_t> Suffix = std::vector<uint8_t>(RefLzwMaxEntry + 1, 0);
  std::vector<uint8_t> Age = std::vector<uint8_t>(RefLzwMaxEntry + 1, 0);
  std::vector<bool> Assigned = std::vector<bool>(RefLzwMaxEntry + 1, false);
};

// Reads one code as a code value: -(c+1) literal, 0 end, k string code.
inline bool RefLzwReadCode(const RefLzwModel& m, RefBits& bits, int& code) {
  uint32_t v = 0;
  if (m.FlagMode == 1) {
    uint32_t flag = 0;
    if (!bits.Read(1, flag)) return false;
    if (flag == 0) {
      if (!bits.Read(8, v)) return false;
      code = -static_cast<int>(v) - 1;
    } else {
      if (!bits.Read(m.CodeWidth, v)) return false;
      code = static_cast<int>(v);
    }
    return true;
  }
  if (!bits.Read(m.CodeWidth, v)) return false;
  code = static_cast<int>(v) - 256;
  return true;
}

// True when the chain of string code k (1..HighestCode) runs through assigned
// entries only and ends in a literal within the 7936-byte stack.
inline bool RefLzwChainSound(const RefLzwModel& m, int k) {
  int steps = 0;
  for (int c = k; c > 0; c = m.Prefix[c]) {
    if (c > RefLzwMaxEntry || !m.Assigned[c] || ++steps > RefLzwMaxEntry) return false;
  }
  return true;
}

// The string of a non-zero code value, in order; sets ages and FirstByte.
// False on a chain the format leaves open (a loop or an unassigned entry).
inline bool RefLzwString(RefLzwModel& m, int code, std::vector<uint8_t>& str) {
  str.clear();
  if (code < 0) {
    m.FirstByte = static_cast<uint8_t>(-code - 1);
    str.push_back(m.FirstByte);
    return true;
  }
  if (code > m.HighestCode) {
    m.FirstByte = 0xFF;
    str.push_back(0xFF);
    return true;
  }
  if (!RefLzwChainSound(m, code)) return false;
  int c = code;
  for (; c > 0; c = m.Prefix[c]) {
    m.Age[c] = 4;
    str.push_back(m.Suffix[c]);
  }
  m.FirstByte = static_cast<uint8_t>(-c - 1);
  str.push_back(m.FirstByte);
  std::reverse(str.begin(), str.end());
  return true;
}

inline int RefLzwReplaceScan(RefLzwModel& m) {
  int best = 257;
  int slot = 0;
  int i = m.ReplaceCursor;
  for (;;) {
    i = i == RefLzwMaxEntry ? 1 : i + 1;
    if (m.Age[i] < best) {
      slot = i;
      best = m.Age[i];
    }
    m.Age[i] = static_cast<uint8_t>(m.Age[i] - 1);
    if (m.Age[i] == 0 || i == m.ReplaceCursor) break;
  }
  m.ReplaceCursor = i;
  return slot;
}

inline unsigned RefLzwLimitFor(const RefLzwModel& m) {
  return (1u << m.CodeWidth) - (m.FlagMode == 0 ? 256u : 0u);
}

// The dictionary update after a code's string has been written; returns the
// slot it filled, 0 after the member's first code.
inline int RefLzwUpdate(RefLzwModel& m, int code) {
  int slot = 0;
  if (m.PreviousCode != 0) {
    if (m.KindHistory[m.HistoryIndex] == 1) --m.StringCount;
    m.KindHistory[m.HistoryIndex] = code > 0 ? 1 : 0;
    if (code > 0) ++m.StringCount;
    m.HistoryIndex = (m.HistoryIndex + 1) % RefLzwHistory;

    int wanted = m.StringCount < RefLzwStringModeCount ? 1 : 0;
    if (wanted != m.FlagMode) {
      m.FlagMode = wanted;
      m.WidthLimit = RefLzwLimitFor(m);
    }

    if (m.HighestCode < RefLzwMaxEntry) {
      slot = ++m.HighestCode;
      if (static_cast<unsigned>(m.HighestCode) >= m.WidthLimit) {
        ++m.CodeWidth;
        m.WidthLimit = RefLzwLimitFor(m);
      }
    } else {
      slot = RefLzwReplaceScan(m);
    }
    m.Prefix[slot] = m.PreviousCode;
    m.Suffix[slot] = m.FirstByte;
    m.Age[slot] = 2;
    m.Assigned[slot] = true;
  }
  m.PreviousCode = code;
  return slot;
}

// The 0x90 run stage.
struct RefRunStage {
  bool Pending = false;
  int LastByte = -1;  // none written yet
};

// False when a repeat has no byte to copy (a count of 2 or more before any
// other byte), which the format leaves open.
inline bool RefRunPut(RefRunStage& r, uint8_t b, std::vector<uint8_t>& out) {
  if (!r.Pending) {
    if (b == 0x90) {
      r.Pending = true;
    } else {
      out.push_back(b);
      r.LastByte = b;
    }
    return true;
  }
  r.Pending = false;
  if (b == 0) {
    out.push_back(0x90);
    return true;
  }
  if (b >= 2 && r.LastByte < 0) return false;
  for (int i = 1; i < b; ++i) out.push_back(static_cast<uint8_t>(r.LastByte));
  return true;
}

inline RefResult ReferenceLzwRleRun(const std::vector<uint8_t>& data) {
  RefResult r;
  RefLzwModel m;
  RefRunStage run;
  RefBits bits{&data};
  std::vector<uint8_t> str;
  for (;;) {
    int code = 0;
    if (!RefLzwReadCode(m, bits, code)) {
      r.Ending = RefEnding::InputEnded;
      return r;
    }
    if (code == 0) {
      r.Ending = RefEnding::EndCode;
      return r;
    }
    if (!RefLzwString(m, code, str)) {
      r.Ending = RefEnding::Damaged;
      return r;
    }
    for (uint8_t b : str) {
      if (!RefRunPut(run, b, r.Output)) {
        r.Ending = RefEnding::Damaged;
        return r;
      }
    }
    RefLzwUpdate(m, code);
  }
}

inline std::vector<uint8_t> ReferenceLzwRle(const std::vector<uint8_t>& data,
                                            bool* damaged = nullptr) {
  RefResult r = ReferenceLzwRleRun(data);
  if (damaged) *damaged = r.Ending == RefEnding::Damaged;
  return r.Output;
}

// ---------------------------------------------------------------- method 11

constexpr int RefTreeMaxEntries = 629;
constexpr int RefTreeEndSymbol = 256;
constexpr int RefTreeMaxSymbol = 509;
constexpr int RefTreeMaxDepth = 314;

// One code word of the distance's high part: Bits holds the word in reading
// order, the first bit read in bit 0.
struct RefDistanceWord {
  int Length = 0;
  uint32_t Bits = 0;
};

inline uint32_t RefReverseBits(uint32_t v, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((v >> (length - 1 - i)) & 1u) << i;
  return r;
}

// The distance code built from its rule: canonical words for the lengths,
// and within a length the words go to increasing h in increasing order of
// their value read first bit lowest.
inline std::array<RefDistanceWord, 64> RefDistanceCode() {
  auto lengthOf = [](int h) {
    return h == 0 ? 3 : h < 4 ? 4 : h < 12 ? 5 : h < 24 ? 6 : h < 48 ? 7 : 8;
  };
  std::array<RefDistanceWord, 64> code{};
  uint32_t next = 0;
  int h = 0;
  for (int len = 3; len <= 8; ++len) {
    std::vector<uint32_t> words;
    while (h + static_cast<int>(words.size()) < 64 &&
           lengthOf(h + static_cast<int>(words.size())) == len)
      words.push_back(RefReverseBits(next++, len));
    std::sort(words.begin(), words.end());
    for (uint32_t w : words) code[h++] = RefDistanceWord{len, w};
    next <<= 1;
  }
  return code;
}

inline int RefLowBitCount(size_t produced) {
  size_t p = std::min<size_t>(60 + produced, 65535);
  if (p < 64) return 0;
  int top = 0;
  while ((p >> (top + 1)) != 0) ++top;
  return std::min(top - 5, 7);
}

// Reads h bit by bit until the bits read form one of the code words; bits
// past the end of the data read as 0.
inline int RefReadDistanceHigh(RefBits& bits, const std::array<RefDistanceWord, 64>& code) {
  uint32_t got = 0;
  for (int len = 1; len <= 8; ++len) {
    got |= bits.ReadPadded(1) << (len - 1);
    for (int h = 0; h < 64; ++h)
      if (code[h].Length == len && code[h].Bits == got) return h;
  }
  return -1;  // cannot happen: the code is complete
}

inline RefResult ReferenceTreeLzRun(const std::vector<uint8_t>& data) {
  RefResult r;
  RefBits bits{&data};
  uint32_t entryCount = 0, width = 0;
  if (!bits.Read(16, entryCount) || !bits.Read(8, width)) return r;
  if (entryCount > RefTreeMaxEntries) {
    r.Ending = RefEnding::Refused;
    return r;
  }
  if (entryCount < 2 || width < 1 || width > 16) {
    r.Ending = RefEnding::Damaged;
    return r;
  }
  std::vector<uint32_t> tree(entryCount);
  for (uint32_t& e : tree)
    if (!bits.Read(static_cast<int>(width), e)) return r;

  const auto distanceCode = RefDistanceCode();
  const uint32_t root = entryCount - 2;
  for (;;) {
    uint32_t pos = root, bit = 0, symbol = 0;
    for (int depth = 1;; ++depth) {
      if (!bits.Read(1, bit)) return r;  // InputEnded
      uint32_t v = tree[pos + bit];
      if (v >= entryCount) {
        symbol = v - entryCount;
        break;
      }
      // A pair that runs past the tree, or a walk deeper than any tree of
      // 629 entries (314 branches) can be: not a tree.
      if (v + 1 >= entryCount || depth >= RefTreeMaxDepth) {
        r.Ending = RefEnding::Damaged;
        return r;
      }
      pos = v;
    }
    if (symbol > RefTreeMaxSymbol) {
      r.Ending = RefEnding::Damaged;
      return r;
    }
    if (symbol < 256) {
      r.Output.push_back(static_cast<uint8_t>(symbol));
      continue;
    }
    if (symbol == RefTreeEndSymbol) {
      r.Ending = RefEnding::EndCode;
      return r;
    }
    const size_t length = symbol - 254;
    const int n = RefLowBitCount(r.Output.size());
    const size_t high = static_cast<size_t>(RefReadDistanceHigh(bits, distanceCode));
    const size_t distance = (high << n) + bits.ReadPadded(n) + 1;
    for (size_t i = 0; i < length; ++i) {
      size_t at = r.Output.size();
      r.Output.push_back(at >= distance ? r.Output[at - distance] : uint8_t{0x20});
    }
  }
}

inline std::vector<uint8_t> ReferenceTreeLz(const std::vector<uint8_t>& data,
                                            bool* damaged = nullptr) {
  RefResult r = ReferenceTreeLzRun(data);
  if (damaged) *damaged = r.Ending == RefEnding::Damaged;
  return r.Output;
}

// ------------------------------------------------------------------ shrink

// The shrink code table as plain records: which codes from 256 up are in
// use, and each one's parent code and last byte.
struct RefShrinkModel {
  static constexpr int Size = 8192;
  std::array<bool, Size> InUse{};
  std::array<int, Size> Parent{};
  std::array<uint8_t, Size> Last{};
  int CodeSize = 9;
  int Previous = -1;  // no code yet
  std::vector<uint8_t> PreviousString;

  int LowestFree() const {
    for (int c = 256; c < Size; ++c)
      if (!InUse[c]) return c;
    return Size;
  }
  // The string of a code in use (or below 256); false when its chain meets a
  // free code or passes 8192 bytes.
  bool String(int code, std::vector<uint8_t>& out) const {
    out.clear();
    while (code >= 256) {
      if (!InUse[code] || out.size() >= Size) return false;
      out.push_back(Last[code]);
      code = Parent[code];
    }
    if (out.size() >= Size) return false;
    out.push_back(static_cast<uint8_t>(code));
    std::reverse(out.begin(), out.end());
    return true;
  }
  // Codes from 257 below the lowest free one (all when none is free) that no
  // code of that range extends become free.
  void PartialClear() {
    const int limit = LowestFree();
    std::array<bool, Size> extended{};
    for (int c = 257; c < limit; ++c) extended[Parent[c]] = true;
    for (int c = 257; c < limit; ++c)
      if (!extended[c]) InUse[c] = false;
  }
  // One code that is not part of a control sequence; false on damage.
  bool Apply(int code, std::vector<uint8_t>& str) {
    if (Previous < 0) {
      if (code >= 256) return false;
      str.assign(1, static_cast<uint8_t>(code));
      Add(0, str[0]);  // code 256, never read as a string
    } else if (code >= 256 && !InUse[code]) {
      // The string being defined: the previous code's string as the table
      // now gives it, and the first byte of the string last written.
      if (!String(Previous, str) || str.size() + 1 > Size) return false;
      str.push_back(PreviousString[0]);
      Add(Previous, str[0]);
    } else {
      if (!String(code, str)) return false;
      Add(Previous, str[0]);
    }
    Previous = code;
    PreviousString = str;
    return true;
  }
  void Add(int parent, uint8_t byte) {
    int c = LowestFree();
    if (c == Size) return;
    InUse[c] = true;
    Parent[c] = parent;
    Last[c] = byte;
  }
};

inline RefResult ReferenceShrinkRun(const std::vector<uint8_t>& data) {
  RefResult r;
  RefShrinkModel m;
  RefBits bits;
  bits.Data = &data;
  std::vector<uint8_t> str;
  for (;;) {
    uint32_t code = 0;
    if (!bits.Read(m.CodeSize, code)) return r;  // no further whole code
    if (code == 256) {
      uint32_t control = 0;
      if (!bits.Read(m.CodeSize, control)) return r;
      if (control == 1) {
        m.CodeSize = std::min(m.CodeSize + 1, 13);
      } else {
        m.PartialClear();
      }
      continue;
    }
    if (!m.Apply(static_cast<int>(code), str)) {
      r.Ending = RefEnding::Damaged;
      return r;
    }
    r.Output.insert(r.Output.end(), str.begin(), str.end());
  }
}
