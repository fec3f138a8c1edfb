// Method 10 encoder: the 0x90 run-length stage, then the adaptive LZW stage.
// The LZW stage keeps its own copy of the decoder's model (dictionary, ages,
// kind history, code width and mode) and applies the same update after every
// code, so both sides stay in step. Matching is greedy through a table that
// maps (code value, next byte) to the entry extending it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "arcpack/encoders.h"
#include "arcpack/progress.h"

namespace {

constexpr int LastEntry = 7935;
constexpr int Entries = LastEntry + 1;
constexpr int HistorySlots = 500;
constexpr int FlagModeCount = 375;
constexpr uint8_t RepeatMarker = 0x90;
constexpr int MinRun = 4;       // shorter runs stay literal bytes
constexpr int MaxCopies = 254;  // a count byte of 255 writes 254 more copies
constexpr uint8_t UsedAge = 4;
constexpr uint8_t NewAge = 2;
constexpr int LiteralKeys = 256;  // code values -256..-1 come first in the table

// Run-length stage: a run of n >= MinRun copies of b becomes b 0x90 (n) (and
// further 0x90 (m) pairs past 255); a literal 0x90 becomes 0x90 0x00.
std::vector<uint8_t> RunLengthEncode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + size / 16 + 16);
  size_t i = 0;
  while (i < size) {
    uint8_t b = data[i];
    if (b == RepeatMarker) {
      out.push_back(RepeatMarker);
      out.push_back(0);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < size && data[i + run] == b) ++run;
    i += run;
    out.push_back(b);
    size_t more = run - 1;
    while (more > 0) {
      if (more + 1 >= MinRun) {
        size_t n = more < MaxCopies ? more : MaxCopies;
        out.push_back(RepeatMarker);
        out.push_back(static_cast<uint8_t>(n + 1));
        more -= n;
      } else {
        out.push_back(b);  // LastByte stays b
        --more;
      }
    }
  }
  return out;
}

struct BitWriter {
  std::vector<uint8_t> Bytes;
  uint64_t Acc = 0;
  unsigned Count = 0;
};

inline void PutBits(BitWriter& w, uint32_t value, unsigned bits) {
  w.Acc |= static_cast<uint64_t>(value) << w.Count;
  w.Count += bits;
  while (w.Count >= 8) {
    w.Bytes.push_back(static_cast<uint8_t>(w.Acc));
    w.Acc >>= 8;
    w.Count -= 8;
  }
}

inline void FlushBits(BitWriter& w) {
  if (w.Count) w.Bytes.push_back(static_cast<uint8_t>(w.Acc));
  w.Acc = 0;
  w.Count = 0;
}

// The decoder's model, as the decoder holds it after each code.
struct Model {
  int16_t Prefix[Entries];
  uint8_t Suffix[Entries];
  uint8_t Age[Entries];
  uint8_t KindHistory[HistorySlots];
  bool Keyed[Entries];               // the entry's (Prefix, Suffix) is in the match table
  std::unique_ptr<uint16_t[]> Next;  // (code value + 256) * 256 + byte -> entry, 0 none
  int CodeWidth = 1;
  unsigned WidthLimit = 2;
  int FlagMode = 1;
  int HighestCode = 0;
  int PreviousCode = 0;
  int ReplaceCursor = 1;
  int StringCount = 0;
  int HistoryIndex = 0;
};

inline size_t KeyOf(int code, uint8_t b) {
  return static_cast<size_t>(code + LiteralKeys) * 256 + b;
}

inline unsigned LimitFor(int width, int flagMode) {
  return static_cast<uint16_t>((1u << width) - (flagMode ? 0u : 256u));
}

int ReplaceScan(Model& m) {
  int cursor = m.ReplaceCursor;
  unsigned best = 257;
  int slot = cursor;
  int i = cursor;
  do {
    if (++i > LastEntry) i = 1;
    if (m.Age[i] < best) {
      slot = i;
      best = m.Age[i];
    }
    --m.Age[i];
  } while (m.Age[i] != 0 && i != cursor);
  m.ReplaceCursor = i;
  return slot;
}

// The decoder's update after a code whose string starts with firstByte.
void Update(Model& m, int code, uint8_t firstByte) {
  if (m.PreviousCode != 0) {
    if (m.KindHistory[m.HistoryIndex]) --m.StringCount;
    m.KindHistory[m.HistoryIndex] = code > 0;
    if (code > 0) ++m.StringCount;
    if (++m.HistoryIndex == HistorySlots) m.HistoryIndex = 0;
    int wanted = m.StringCount < FlagModeCount ? 1 : 0;
    if (wanted != m.FlagMode) {
      m.FlagMode = wanted;
      m.WidthLimit = LimitFor(m.CodeWidth, m.FlagMode);
    }
    int slot;
    if (m.HighestCode < LastEntry) {
      slot = ++m.HighestCode;
      if (static_cast<unsigned>(m.HighestCode) >= m.WidthLimit) {
        ++m.CodeWidth;
        m.WidthLimit = LimitFor(m.CodeWidth, m.FlagMode);
      }
    } else {
      slot = ReplaceScan(m);
      size_t old = KeyOf(m.Prefix[slot], m.Suffix[slot]);
      if (m.Keyed[slot] && m.Next[old] == slot) m.Next[old] = 0;
    }
    m.Prefix[slot] = static_cast<int16_t>(m.PreviousCode);
    m.Suffix[slot] = firstByte;
    m.Age[slot] = NewAge;
    // The newest entry wins a key shared with an older one.
    m.Next[KeyOf(m.PreviousCode, firstByte)] = static_cast<uint16_t>(slot);
    m.Keyed[slot] = true;
  }
  m.PreviousCode = code;
}

// A string code can be sent only if it fits the width in force.
inline bool Sendable(const Model& m, int entry) {
  unsigned value = m.FlagMode ? static_cast<unsigned>(entry) : static_cast<unsigned>(entry) + 256;
  return value < (1u << m.CodeWidth);
}

void PutCode(BitWriter& w, const Model& m, int code) {
  if (m.FlagMode) {
    if (code < 0) {
      PutBits(w, static_cast<uint32_t>(-code - 1) << 1, 9);  // flag 0, literal
    } else {
      PutBits(w, 1u | (static_cast<uint32_t>(code) << 1), 1 + m.CodeWidth);
    }
  } else {
    PutBits(w, static_cast<uint32_t>(code + 256), m.CodeWidth);
  }
}

// Longest sendable match at data[pos]; returns its code value, length in len.
int LongestMatch(const Model& m, const uint8_t* data, size_t size, size_t pos, size_t& len) {
  int code = -static_cast<int>(data[pos]) - 1;
  int best = code;
  len = 1;
  for (size_t n = 1; pos + n < size; ++n) {
    uint16_t e = m.Next[KeyOf(code, data[pos + n])];
    if (!e) break;
    code = e;
    if (Sendable(m, e)) {
      best = e;
      len = n + 1;
    }
  }
  return best;
}

// About 50 KB plus a 4 MB match table, kept per thread: the table is
// handed back empty, so it is cleared once, not for every member.
thread_local std::unique_ptr<Model> Scratch;

}  // namespace

void LzwRleRelease() {
  Scratch.reset();
}

std::vector<uint8_t> LzwRleEncode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  LzwRleEncodeWithin(data, size, SIZE_MAX, out);
  return out;
}

bool LzwRleEncodeWithin(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
  std::vector<uint8_t> rle = RunLengthEncode(data, size);
  std::unique_ptr<Model>& holder = Scratch;
  if (!holder) {
    holder = std::make_unique<Model>();
    holder->Next = std::make_unique<uint16_t[]>(static_cast<size_t>(LiteralKeys + Entries) * 256);
  }
  Model& m = *holder;
  std::unique_ptr<uint16_t[]> table = std::move(m.Next);
  m = Model{};
  m.Next = std::move(table);
  std::memset(m.KindHistory, 0, sizeof m.KindHistory);
  std::memset(m.Keyed, 0, sizeof m.Keyed);

  BitWriter w;
  w.Bytes.reserve(rle.size() / 2 + 16);
  size_t pos = 0;
  bool within = true;
  while (pos < rle.size()) {
    ProgressAt(pos, rle.size());
    if (w.Bytes.size() > limit) {
      within = false;
      break;
    }
    size_t len;
    int code = LongestMatch(m, rle.data(), rle.size(), pos, len);
    PutCode(w, m, code);
    for (int v = code; v > 0; v = m.Prefix[v]) m.Age[v] = UsedAge;
    Update(m, code, rle[pos]);
    pos += len;
  }
  PutCode(w, m, 0);  // end of the member's data
  FlushBits(w);
  // Every key in the table is that of a keyed entry.
  for (int slot = 1; slot <= m.HighestCode; ++slot)
    if (m.Keyed[slot]) m.Next[KeyOf(m.Prefix[slot], m.Suffix[slot])] = 0;
  within = within && w.Bytes.size() <= limit;
  if (within) {
    out = std::move(w.Bytes);
  } else {
    std::vector<uint8_t>().swap(out);
  }
  return within;
}
