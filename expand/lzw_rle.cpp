// Method 10 decoder. The coding state is loaded from the work area into a
// local record on entry and stored back once on exit; the dictionary arrays
// are used in place. A string goes straight into the room, last byte first,
// when its length is known, and the run-length stage then runs over it there;
// otherwise it goes backwards onto the decode stack and is then written
// forwards through the run-length stage.
#include "expand/lzw_rle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int LastEntry = 7935;  // highest dictionary entry
constexpr uint16_t FlagModeCount = 375;
constexpr uint8_t RepeatMarker = 0x90;
constexpr uint8_t UsedAge = 4;
constexpr uint8_t NewAge = 2;
constexpr uint16_t NoFirstByte = 0xFFFF;  // first byte of a code above HighestCode
constexpr uint8_t UnknownByte = 0xFF;     // what such a code writes

struct Ctx {
  LzwRleState S;
  const uint8_t* In;
  const uint8_t* InEnd;
  uint8_t* Out;
  uint8_t* OutEnd;
  uint8_t* Stack;
  uint8_t* Prefix;
  uint8_t* Suffix;
  uint8_t* Age;
  uint8_t* History;
  unsigned PreviousLength = 255;  // of PreviousCode's string, 255 when not known
};

enum class Stop { NotDone, Finished, EndCode };

// The hot helpers are forced inline so that the coding state of the fast
// loop stays in registers: output bytes may alias anything whose address is
// taken.
#define LZW_HOT inline __attribute__((always_inline))

LZW_HOT int GetPrefix(const uint8_t* prefix, size_t k) {
  int16_t v;
  std::memcpy(&v, prefix + 2 * k, 2);
  return v;
}

LZW_HOT void SetPrefix(uint8_t* prefix, unsigned k, int16_t v) {
  std::memcpy(prefix + 2 * k, &v, 2);
}

LZW_HOT uint16_t LimitFor(uint8_t width, uint8_t flagMode) {
  return static_cast<uint16_t>((1u << width) - (flagMode ? 0u : 256u));
}

inline void StartField(Ctx& c, bool literal) {
  c.S.FieldIsLiteral = literal;
  c.S.FieldWidth = literal ? 8 : c.S.CodeWidth;
  c.S.FieldBits = 0;
  c.S.FieldValue = 0;
}

// Adds input bits to the code being read; false when the input ran out first.
bool ReadFieldSlow(Ctx& c) {
  while (c.S.FieldBits < c.S.FieldWidth) {
    if (c.In == c.InEnd) return false;  // not enough input
    unsigned take = std::min<unsigned>(8u - c.S.BitPos, c.S.FieldWidth - c.S.FieldBits);
    unsigned bits = (*c.In >> c.S.BitPos) & ((1u << take) - 1);
    c.S.FieldValue = static_cast<uint16_t>(c.S.FieldValue | (bits << c.S.FieldBits));
    c.S.FieldBits = static_cast<uint8_t>(c.S.FieldBits + take);
    c.S.BitPos = static_cast<uint8_t>(c.S.BitPos + take);
    if (c.S.BitPos == 8) {
      c.S.BitPos = 0;
      ++c.In;
    }
  }
  return true;
}

int FieldCode(const LzwRleState& s) {
  if (s.FieldIsLiteral) return -static_cast<int>(s.FieldValue) - 1;
  if (s.FlagMode) return s.FieldValue;
  return static_cast<int>(s.FieldValue) - 256;
}

// Pushes the string of a code value (not 0) onto the empty decode stack, last
// byte first, and sets FirstByte. A value above HighestCode, at the top or
// inside a chain, stands for the byte 0xFF. A chain that would overflow the
// stack can only come from a damaged dictionary (a Prefix loop): false, and
// the member is treated as finished.
LZW_HOT bool PushString(Ctx& c, int code) {
  uint8_t* stack = c.Stack;
  const uint8_t* prefix = c.Prefix;
  const uint8_t* suffix = c.Suffix;
  uint8_t* age = c.Age;
  const int highest = c.S.HighestCode;
  unsigned top = 0;
  int v = code;
  while (v > 0 && v <= highest) {
    if (top == LzwRleStackBytes - 1) return false;  // chain too long: damaged
    age[v] = UsedAge;
    stack[top++] = suffix[v];
    v = GetPrefix(prefix, static_cast<unsigned>(v));
  }
  if (v < 0) {
    uint8_t b = static_cast<uint8_t>(-v - 1);
    stack[top++] = b;
    c.S.FirstByte = b;
  } else {
    stack[top++] = UnknownByte;
    c.S.FirstByte = NoFirstByte;
  }
  c.S.StackTop = static_cast<uint16_t>(top);
  return true;
}

// Writes the copies of a repeat still due, then empties the decode stack
// through the run-length stage. False when the room ran out first.
LZW_HOT bool WriteOwed(Ctx& c) {
  for (;;) {
    if (c.S.RepeatCount) {
      size_t n = std::min<size_t>(c.S.RepeatCount, static_cast<size_t>(c.OutEnd - c.Out));
      std::memset(c.Out, c.S.LastByte, n);
      c.Out += n;
      c.S.RepeatCount = static_cast<uint16_t>(c.S.RepeatCount - n);
      if (c.S.RepeatCount) return false;  // out of room
    }
    if (c.S.StackTop == 0) return true;
    if (c.Out == c.OutEnd) return false;  // out of room
    const uint8_t* sp = c.Stack + c.S.StackTop;
    if (!c.S.RepeatPending) {
      // Plain bytes up to the next 0x90.
      size_t n = std::min<size_t>(c.S.StackTop, static_cast<size_t>(c.OutEnd - c.Out));
      uint8_t* out = c.Out;
      size_t i = 0;
      for (; i < n; ++i) {
        uint8_t b = sp[-1 - static_cast<std::ptrdiff_t>(i)];
        if (b == RepeatMarker) break;
        out[i] = b;
      }
      if (i) c.S.LastByte = out[i - 1];
      c.Out += i;
      c.S.StackTop = static_cast<uint16_t>(c.S.StackTop - i);
      if (i < n) {
        c.S.StackTop--;
        c.S.RepeatPending = 1;
      }
      continue;
    }
    // A count byte: 0 is the byte 0x90 itself, n >= 1 is n - 1 more copies.
    uint8_t count = sp[-1];
    c.S.StackTop--;
    c.S.RepeatPending = 0;
    if (count == 0) {
      *c.Out++ = RepeatMarker;
    } else {
      c.S.RepeatCount = static_cast<uint16_t>(count - 1);
    }
  }
}

// Finds the slot to reuse when the dictionary is full: from the cursor on,
// every entry passed loses one of age (0 becomes 255) and the first of the
// least ages is taken; the scan stops at an entry whose age reaches 0 or
// after a full round. When it stops at an age-1 entry, the least age seen is
// 0 (the first such entry) or that entry's 1, so only zeros need tracking;
// ages of 2 and more are passed a word at a time, up to the first lower age.
struct ScanResult {
  unsigned Slot;
  uint16_t Cursor;
};

// Eight bytes, the first in the low byte: the ages of eight entries, or the
// input bits of a code.
LZW_HOT uint64_t LoadBytes(const uint8_t* at) {
  uint64_t w;
  std::memcpy(&w, at, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

LZW_HOT void StoreAges(uint8_t* at, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(at, &w, 8);
}

// The high bit of each byte below 2; the lowest one marked is exact.
LZW_HOT uint64_t AgesBelow2(uint64_t w) {
  constexpr uint64_t Twos = 0x0202020202020202ull, Highs = 0x8080808080808080ull;
  return (w - Twos) & ~w & Highs;
}

// Out of line: the fast loop mostly finds the slot in its window of ages.
__attribute__((noinline)) ScanResult ReplaceScan(uint8_t* age, unsigned cursor) {
  constexpr uint64_t Ones = 0x0101010101010101ull;
  unsigned firstZero = 0;  // none yet
  unsigned i = cursor;
  for (;;) {
    // Whole words that hold neither the wrap nor the starting entry.
    while (i + 8 <= LastEntry && (i >= cursor || i + 8 < cursor)) {
      uint64_t w = LoadBytes(age + i + 1);
      uint64_t low = AgesBelow2(w);
      // The entries before the first age below 2 lose one each; that entry
      // is then taken one at a time below.
      unsigned ahead = low ? static_cast<unsigned>(std::countr_zero(low)) / 8 : 8;
      uint64_t passedMask = ahead == 8 ? ~0ull : (1ull << (8 * ahead)) - 1;
      StoreAges(age + i + 1, w - (Ones & passedMask));
      i += ahead;
      if (low) break;
    }
    if (++i > LastEntry) i = 1;
    uint8_t a = age[i]--;
    if (a == 1) return {firstZero ? firstZero : i, static_cast<uint16_t>(i)};
    if (a == 0 && !firstZero) firstZero = i;
    if (i == cursor) break;
  }
  // A full round without an age-1 entry: every age went down by one, so the
  // first least age is still where it was.
  if (firstZero) return {firstZero, static_cast<uint16_t>(cursor)};
  unsigned best = 256, slot = cursor;
  do {
    if (++i > LastEntry) i = 1;
    if (age[i] < best) {
      best = age[i];
      slot = i;
    }
  } while (i != cursor);
  return {slot, static_cast<uint16_t>(cursor)};
}

// After a code's string is written: kind history, mode, the new entry (none
// after the member's first code), then the code becomes PreviousCode.
LZW_HOT void UpdateDictionary(Ctx& c, int code) {
  LzwRleState& s = c.S;
  if (s.PreviousCode != 0) {
    if (c.History[s.HistoryIndex]) --s.StringCount;
    bool isString = code > 0;
    c.History[s.HistoryIndex] = isString;
    if (isString) ++s.StringCount;
    if (++s.HistoryIndex == LzwRleHistoryBytes) s.HistoryIndex = 0;
    uint8_t wanted = s.StringCount < FlagModeCount ? 1 : 0;
    if (wanted != s.FlagMode) {
      s.FlagMode = wanted;
      s.WidthLimit = LimitFor(s.CodeWidth, s.FlagMode);
    }
    unsigned slot;
    if (s.HighestCode < LastEntry) {
      slot = ++s.HighestCode;
      if (s.HighestCode >= s.WidthLimit) {
        ++s.CodeWidth;
        s.WidthLimit = LimitFor(s.CodeWidth, s.FlagMode);
      }
    } else {
      ScanResult r = ReplaceScan(c.Age, s.ReplaceCursor);
      slot = r.Slot;
      s.ReplaceCursor = r.Cursor;
    }
    SetPrefix(c.Prefix, slot, s.PreviousCode);
    c.Suffix[slot] = static_cast<uint8_t>(s.FirstByte);
    c.Stack[slot] = 0;  // its string length, not known here (the stack is empty)
    c.Age[slot] = NewAge;
  }
  s.PreviousCode = static_cast<int16_t>(code);
}

// Starts the string of a freshly read code; EndCode for code 0, Finished when
// the dictionary is damaged, else NotDone with the string on the stack.
LZW_HOT Stop BeginString(Ctx& c, int code) {
  if (code == 0) return Stop::EndCode;
  if (!PushString(c, code)) return Stop::Finished;
  c.S.CurrentCode = static_cast<int16_t>(code);
  c.S.Phase = LzwRlePhase::WritingStack;
  return Stop::NotDone;
}

// Writes the owed string and updates the dictionary; false when the room ran
// out first (the phase then says what is still due).
LZW_HOT bool FinishString(Ctx& c) {
  if (!WriteOwed(c)) {
    c.S.Phase = c.S.RepeatCount ? LzwRlePhase::WritingRepeat : LzwRlePhase::WritingStack;
    return false;
  }
  UpdateDictionary(c, c.S.CurrentCode);
  c.S.Phase = LzwRlePhase::NextCode;
  return true;
}

// The fast loop's scans go through a window of up to 64 entries after the
// cursor, loaded once: which of them have an age of 0 or 1 is kept as bits,
// so that a scan finds its slot without loading the ages it has just stored
// (a load of bytes still being stored waits for them). The entries the scans
// went past are owed their loss of one; until the window is put back, their
// ages in the work area are one above the real ones.
struct AgeWindow {
  unsigned Start = 0;   // first entry of the window; the cursor is Start + Passed - 1
  unsigned Length = 0;  // entries in it; 0 when there is none
  unsigned Passed = 0;  // entries the scans went past, from Start on
  uint64_t Stops = 0;   // entries not passed of age 0 or 1 (bit d: entry Start + d)
  uint64_t Zeros = 0;   // those of age 0
};

// The high bit of each byte of w that equals v.
LZW_HOT uint64_t BytesEqual(uint64_t w, uint8_t v) {
  constexpr uint64_t Lows = 0x7F7F7F7F7F7F7F7Full;
  uint64_t t = w ^ (0x0101010101010101ull * v);
  return ~(((t & Lows) + Lows) | t | Lows);
}

// The high bits of the eight bytes of m, the first byte's lowest.
LZW_HOT uint64_t GatherHighBits(uint64_t m) {
  return ((m >> 7) * 0x0102040810204080ull) >> 56;
}

// Opens a window at the entry after the cursor; none near the wrap.
LZW_HOT void OpenWindow(AgeWindow& win, const uint8_t* age) {
  unsigned start = win.Start + win.Passed;
  unsigned length = std::min(64u, (LastEntry + 1 - std::min(start, LastEntry + 1u)) & ~7u);
  win = AgeWindow{};
  win.Start = start;
  win.Length = length;
#if defined(__SSE2__)
  // Sixteen ages at a time; the work area goes on after the ages, so a
  // shorter window loads past its end and drops those bits.
  if (length) {
    const __m128i one = _mm_set1_epi8(1);
    uint64_t stops = 0, zeros = 0;
    for (unsigned d = 0; d < 64; d += 16) {
      __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(age + start + d));
      __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(w, one), w);  // age 0 or 1
      __m128i zero = _mm_cmpeq_epi8(w, _mm_setzero_si128());
      stops |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(low))} << d;
      zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(zero))} << d;
    }
    uint64_t keep = length == 64 ? ~0ull : (uint64_t{1} << length) - 1;
    win.Stops = stops & keep;
    win.Zeros = zeros & keep;
  }
#else
  for (unsigned d = 0; d < length; d += 8) {
    uint64_t w = LoadBytes(age + start + d);
    uint64_t zeros = GatherHighBits(BytesEqual(w, 0));
    win.Stops |= (zeros | GatherHighBits(BytesEqual(w, 1))) << d;
    win.Zeros |= zeros << d;
  }
#endif
}

// Pays the passed entries their loss of one and closes the window.
LZW_HOT void CloseWindow(AgeWindow& win, uint8_t* age) {
  uint8_t* at = age + win.Start;
  unsigned d = 0;
#if defined(__SSE2__)
  // Sixteen ages at a time, the ones past the passed entries kept as they are
  // (the work area goes on after the ages).
  const __m128i steps = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (; d < win.Passed; d += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(at + d);
    __m128i owed =
        _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(std::min(win.Passed - d, 16u))), steps);
    _mm_storeu_si128(p, _mm_add_epi8(_mm_loadu_si128(p), owed));  // owed bytes are -1
  }
#else
  constexpr uint64_t Ones = 0x0101010101010101ull;
  for (; d + 8 <= win.Passed; d += 8) StoreAges(at + d, LoadBytes(at + d) - Ones);
  for (; d < win.Passed; ++d) --at[d];
#endif
  win.Start += win.Passed;  // the cursor stays where it is
  win.Length = 0;
  win.Passed = 0;
}

// CloseWindow, and no entries left in it to stop at: the next scan opens
// the next window.
LZW_HOT void ShutWindow(AgeWindow& win, uint8_t* age) {
  CloseWindow(win, age);
  win.Stops = win.Zeros = 0;
}

// The slot for a new entry when the dictionary is full, from the open window:
// the first entry of age 1 there, the entries before it passing, when no
// entry of age 0 comes first; otherwise the scan by the rules from the
// cursor, with the window shut. Sets the slot's age.
LZW_HOT unsigned TakeSlot(AgeWindow& win, uint8_t* age) {
  uint64_t stop = win.Stops & (0 - win.Stops);  // the first entry of age 0 or 1
  if (stop && !(stop & win.Zeros)) [[likely]] {
    unsigned d = static_cast<unsigned>(std::countr_zero(stop));
    win.Passed = d + 1;
    win.Stops ^= stop;
    unsigned slot = win.Start + d;
    age[slot] = NewAge + 1;  // owed its loss of one
    return slot;
  }
  ShutWindow(win, age);
  ScanResult sr = ReplaceScan(age, win.Start - 1);
  win.Start = sr.Cursor + 1u;
  age[sr.Slot] = NewAge;
  return sr.Slot;
}

// Sets the age of an entry on a decoded string; inside the window the bits
// and the debt of the passed entries are kept right. Strings often hold the
// entries made just before, which the scans have passed: those are found
// without a branch.
LZW_HOT void MarkUsed(AgeWindow& win, uint8_t* age, unsigned v) {
  unsigned d = v - win.Start;
  age[v] = static_cast<uint8_t>(UsedAge + (d < win.Passed));  // passed: owed its loss of one
  if (d - win.Passed < win.Length - win.Passed) [[unlikely]] {
    win.Stops &= ~(uint64_t{1} << d);
    win.Zeros &= ~(uint64_t{1} << d);
  }
}

// The fast loop's rare cases, out of line so that its registers stay with
// the common ones. A string pushed onto the decode stack by the rules of
// PushString; Top 0 when the chain is too long (damaged).
struct Pushed {
  unsigned Top;
  unsigned FirstByte;
};

__attribute__((noinline)) Pushed PushChain(uint8_t* work, int code, unsigned highest) {
  uint8_t* stack = work + LzwRleStackOffset;
  const uint8_t* prefix = work + LzwRlePrefixOffset;
  const uint8_t* suffix = work + LzwRleSuffixOffset;
  uint8_t* age = work + LzwRleAgeOffset;
  unsigned top = 0;
  int v = code;
  while (static_cast<unsigned>(v - 1) < highest) {  // 1 <= v <= highest
    if (top == LzwRleStackBytes - 1) return {0, 0};
    age[v] = UsedAge;
    stack[top++] = suffix[v];
    v = GetPrefix(prefix, static_cast<unsigned>(v));
  }
  if (v < 0) {
    stack[top] = static_cast<uint8_t>(-v - 1);
    return {top + 1, static_cast<unsigned>(-v - 1)};
  }
  stack[top] = UnknownByte;
  return {top + 1, NoFirstByte};
}

// The run stage over the bytes on the stack, as far as the room goes.
struct RunOut {
  uint8_t* Out;
  unsigned Top, Pending, LastByte, Repeat;
};

// The run stage over a string the walk has just written at out[0, length),
// which holds a 0x90, with no count byte due before it. The bytes before the
// first 0x90 are already right; the rest are run in place: a repeat is a
// memset, the bytes after it are moved on past it first. Where the room would
// not hold a repeat and the bytes after it, the bytes from that 0x90 on go
// onto the stack, last byte first, with Top their number, for WriteRuns to go
// on with.
LZW_HOT RunOut RunsInPlace(uint8_t* out, unsigned length, unsigned lastByte, uint8_t* stack,
                           uint8_t* outEnd) {
  uint8_t* end = out + length;
  uint8_t* r = out;
  while (*r != RepeatMarker) ++r;
  if (r != out) lastByte = r[-1];
  uint8_t* w = r;
  while (r != end) {
    uint8_t b = *r;
    if (b != RepeatMarker) {
      *w++ = b;
      lastByte = b;
      ++r;
      continue;
    }
    if (r + 1 == end) return {w, 0, 1, lastByte, 0};  // its count comes with the next code
    uint8_t count = r[1];
    if (count == 0) {
      *w++ = RepeatMarker;
      r += 2;
      continue;
    }
    size_t n = count - 1u;
    size_t rest = static_cast<size_t>(end - (r + 2));
    if (n + rest > static_cast<size_t>(outEnd - w)) [[unlikely]] {
      unsigned top = static_cast<unsigned>(end - r);
      for (unsigned i = 0; i < top; ++i) stack[i] = end[-1 - static_cast<ptrdiff_t>(i)];
      return {w, top, 0, lastByte, 0};
    }
    r += 2;
    if (w + n > r) {
      // A few bytes, moved on from the last: the byte loop costs less than
      // a call.
      for (size_t i = rest; i--;) w[n + i] = r[i];
      r = w + n;
      end = r + rest;
    }
    std::memset(w, static_cast<int>(lastByte), n);
    w += n;
  }
  return {w, 0, 0, lastByte, 0};
}

// Top with StringInRoom set: the string is not on the stack but at Out, as
// the walk wrote it, and the low bits are its length.
constexpr unsigned StringInRoom = 0x10000;

__attribute__((noinline)) RunOut WriteRuns(RunOut o, uint8_t* stack, uint8_t* outEnd) {
  if (o.Top & StringInRoom) {
    o = RunsInPlace(o.Out, o.Top & (StringInRoom - 1), o.LastByte, stack, outEnd);
    if (!o.Top) return o;
  }
  while (o.Top) {
    if (o.Out == outEnd) break;
    uint8_t b = stack[--o.Top];
    if (!o.Pending) {
      if (b == RepeatMarker) {
        o.Pending = 1;
      } else {
        *o.Out++ = b;
        o.LastByte = b;
      }
    } else {
      o.Pending = 0;
      if (b == 0) {
        *o.Out++ = RepeatMarker;
      } else {
        o.Repeat = b - 1u;
        size_t n = std::min<size_t>(o.Repeat, static_cast<size_t>(outEnd - o.Out));
        std::memset(o.Out, static_cast<int>(o.LastByte), n);
        o.Out += n;
        o.Repeat -= static_cast<unsigned>(n);
        if (o.Repeat) break;
      }
    }
  }
  return o;
}

// What a loop over whole codes holds in locals when it ends: the input bits
// used from In on, the room used up to Out, the length hint of the entry the
// next code makes, and the coding and run-stage state.
struct LoopEnd {
  const uint8_t* In;
  unsigned Pos;
  uint8_t* Out;
  unsigned NextHint, FirstByte, StringCount, History, LastByte, Pending, Repeat, Top;
  int Previous, Code;
  LzwRlePhase Phase;
};

// Stores a loop's end state back and puts its window of ages back; the
// fields that only some loops change they store themselves.
LZW_HOT void StoreLoopEnd(Ctx& c, AgeWindow& win, const LoopEnd& e) {
  c.PreviousLength = e.NextHint ? e.NextHint - 1 : 255;
  CloseWindow(win, c.Age);
  c.In = e.In + (e.Pos >> 3);
  c.Out = e.Out;
  c.S.BitPos = static_cast<uint8_t>(e.Pos & 7);
  c.S.FirstByte = static_cast<uint16_t>(e.FirstByte);
  c.S.ReplaceCursor = static_cast<uint16_t>(win.Start - 1);
  c.S.StringCount = static_cast<uint16_t>(e.StringCount);
  c.S.HistoryIndex = static_cast<uint16_t>(e.History);
  c.S.LastByte = static_cast<uint8_t>(e.LastByte);
  c.S.RepeatPending = static_cast<uint8_t>(e.Pending);
  c.S.PreviousCode = static_cast<int16_t>(e.Previous);
  c.S.RepeatCount = static_cast<uint16_t>(e.Repeat);
  c.S.StackTop = static_cast<uint16_t>(e.Top);
  c.S.CurrentCode = static_cast<int16_t>(e.Code);
  c.S.Phase = e.Phase;
}

// The input bytes from `at` up to `end` (fewer than eight), the first lowest.
__attribute__((noinline)) uint64_t LoadTail(const uint8_t* at, const uint8_t* end) {
  uint64_t w = 0;
  for (unsigned n = 0; at != end; n += 8) w |= uint64_t{*at++} << n;
  return w;
}

// The common case: whole codes while the input holds them. The coding state
// is held in plain locals here (output bytes could alias anything whose
// address is taken) and stored back once; the rules are those of the helpers
// above, which the resumable path uses. Each code is read by a load of eight
// input bytes at the bit position, so no bit buffer is carried from one code
// to the next. A full dictionary with 13-bit codes has loops of its own
// below, for as long as SteadyRoom of room is left.
constexpr size_t SteadyRoom = 512;

__attribute__((noinline)) Stop FastLoop(Ctx& c) {
  const uint8_t* const in = c.In;
  const unsigned inBytes = static_cast<unsigned>(c.InEnd - in);
  if (inBytes == 0) return Stop::NotDone;
  // Input bits already used, from the first bit of `in` on; while at least 8
  // whole bytes lie beyond the byte it points into, a code is read from one
  // load there (by then every input byte up to inBytes - 8 is safe to load).
  const unsigned fastBits = inBytes >= 8 ? 8 * (inBytes - 8) : 0;
  const unsigned endBits = 8 * inBytes;
  uint8_t* out = c.Out;
  uint8_t* const outEnd = c.OutEnd;
  // The arrays are reached from the start of the work area at fixed offsets,
  // which keeps registers free for the coding state.
  uint8_t* const work = c.Stack - LzwRleStackOffset;
  uint8_t* const stack = work + LzwRleStackOffset;
#define LZW_AGE(k) work[size_t{LzwRleAgeOffset} + static_cast<size_t>(k)]
#define LZW_SUFFIX(k) work[size_t{LzwRleSuffixOffset} + static_cast<size_t>(k)]
  unsigned history = c.S.HistoryIndex;
#define LZW_HISTORY work[size_t{LzwRleHistoryOffset} + history]
  unsigned width = c.S.CodeWidth, flagMode = c.S.FlagMode;
  unsigned limit = c.S.WidthLimit, highest = c.S.HighestCode;
  unsigned firstByte = c.S.FirstByte;
  unsigned stringCount = c.S.StringCount;
  unsigned lastByte = c.S.LastByte, pending = c.S.RepeatPending, repeat = 0, top = 0;
  int previous = c.S.PreviousCode, code = 0;
  Stop r = Stop::NotDone;
  LzwRlePhase phase = LzwRlePhase::NextCode;
  AgeWindow win;
  win.Start = c.S.ReplaceCursor + 1u;
  // The length hint of the entry the next code makes: PreviousCode's string
  // length plus one, 0 when not known.
  unsigned nextHint = c.PreviousLength < 255 ? c.PreviousLength + 1u : 0u;
  unsigned pos = c.S.BitPos;
  while (out != outEnd) {
    uint64_t bits;
    if (pos < fastBits) {
      bits = LoadBytes(in + (pos >> 3)) >> (pos & 7);
    } else {
      if (endBits - pos < 14) break;  // maybe not a whole code: read in pieces
      bits = LoadTail(in + (pos >> 3), in + inBytes) >> (pos & 7);
    }
    // Read a code.
    uint32_t widthMask = (1u << width) - 1;
    unsigned used;
    if (!flagMode) {
      code = static_cast<int>(bits & widthMask) - 256;
      used = width;
    } else if (bits & 1) {
      code = static_cast<int>((bits >> 1) & widthMask);
      used = 1u + width;
    } else {
      code = -static_cast<int>((bits >> 1) & 0xFF) - 1;
      used = 9;
    }
    pos += used;
    top = 0;
    unsigned stringLength = 1;
    if (code < 0) {
      // A literal: out at once unless the run stage has to look at it.
      firstByte = static_cast<unsigned>(-code - 1);
      if (firstByte == RepeatMarker || pending) [[unlikely]] {
        stack[0] = static_cast<uint8_t>(firstByte);
        top = 1;
      } else {
        *out++ = static_cast<uint8_t>(firstByte);
        lastByte = firstByte;
      }
    } else {
      if (code == 0) {
        r = Stop::EndCode;
        break;
      }
      // With its length known, the string is written straight into the
      // room, last byte first; the length is taken from the decode stack,
      // which holds the string lengths of the entries (one byte each, 0 when
      // not known) while it is empty. Those may be stale or overwritten, so
      // the walk stops where the chain does not end after that many bytes.
      bool written = false;
      unsigned length = static_cast<unsigned>(code) <= highest ? stack[code] : 0;
      if (length && !pending && static_cast<size_t>(outEnd - out) >= length) {
        uint8_t* at = out + length - 1;
        ptrdiff_t v = code;
        const uint8_t* const suffix = work + LzwRleSuffixOffset;
        const uint8_t* const prefix = work + LzwRlePrefixOffset;
        unsigned markers = 0;
        for (unsigned n = length - 1; n && static_cast<size_t>(v - 1) < highest; --n) {
          MarkUsed(win, work + LzwRleAgeOffset, static_cast<unsigned>(v));
          uint8_t b = suffix[v];
          markers |= b == RepeatMarker;
          *at-- = b;
          v = GetPrefix(prefix, static_cast<size_t>(v));
        }
        if (at == out && v < 0) {
          firstByte = static_cast<unsigned>(-v - 1);
          *out = static_cast<uint8_t>(firstByte);
          markers |= firstByte == RepeatMarker;
          if (!markers) {
            lastByte = out[length - 1];
            out += length;
          } else {
            top = length | StringInRoom;  // the run stage has to look at it
          }
          stringLength = length;
          written = true;
        }
      }
      if (!written) [[unlikely]] {
        // By the rules, through the stack; the ages go straight to the work
        // area, so the window is put back first.
        CloseWindow(win, work + LzwRleAgeOffset);
        Pushed p = PushChain(work, code, highest);
        if (!p.Top) {
          r = Stop::Finished;  // chain too long: damaged
          break;
        }
        top = stringLength = p.Top;
        firstByte = p.FirstByte;
      }
    }
    if (top) [[unlikely]] {
      RunOut o = WriteRuns({out, top, pending, lastByte, 0}, stack, outEnd);
      out = o.Out;
      top = o.Top;
      pending = o.Pending;
      lastByte = o.LastByte;
      repeat = o.Repeat;
      if (top || repeat) {
        phase = repeat ? LzwRlePhase::WritingRepeat : LzwRlePhase::WritingStack;
        break;
      }
    }
    // Update the dictionary.
    if (previous != 0) {
      stringCount += (code > 0) - LZW_HISTORY;
      LZW_HISTORY = code > 0;
      if (++history == LzwRleHistoryBytes) history = 0;
      unsigned wanted = stringCount < FlagModeCount ? 1 : 0;
      if (wanted != flagMode) [[unlikely]] {
        flagMode = wanted;
        limit = LimitFor(static_cast<uint8_t>(width), static_cast<uint8_t>(flagMode));
      }
      unsigned slot;
      if (highest < LastEntry) {
        slot = ++highest;
        if (highest >= limit) {
          ++width;
          limit = LimitFor(static_cast<uint8_t>(width), static_cast<uint8_t>(flagMode));
        }
        LZW_AGE(slot) = NewAge;
      } else {
        if (!win.Length) [[unlikely]]
          OpenWindow(win, work + LzwRleAgeOffset);
        slot = TakeSlot(win, work + LzwRleAgeOffset);
      }
      SetPrefix(work + LzwRlePrefixOffset, slot, static_cast<int16_t>(previous));
      LZW_SUFFIX(slot) = static_cast<uint8_t>(firstByte);
      stack[slot] = static_cast<uint8_t>(nextHint);
    }
    previous = code;
    nextHint = stringLength < 255 ? stringLength + 1 : 0;
  }
#undef LZW_HISTORY
#undef LZW_AGE
#undef LZW_SUFFIX
  c.S.CodeWidth = static_cast<uint8_t>(width);
  c.S.FlagMode = static_cast<uint8_t>(flagMode);
  c.S.WidthLimit = static_cast<uint16_t>(limit);
  c.S.HighestCode = static_cast<uint16_t>(highest);
  StoreLoopEnd(c, win,
               {.In = in,
                .Pos = pos,
                .Out = out,
                .NextHint = nextHint,
                .FirstByte = firstByte,
                .StringCount = stringCount,
                .History = history,
                .LastByte = lastByte,
                .Pending = pending,
                .Repeat = repeat,
                .Top = top,
                .Previous = previous,
                .Code = code,
                .Phase = phase});
  return r;
}

// FlagMode 1 with a full dictionary and 13-bit codes, with at least 16 bytes
// of input and SteadyRoom of room ahead; ends when the mode changes. The rules
// and helpers are those of FastLoop. The codes come in batches that can
// neither reach the end of the kind history nor change the mode (the string
// count grows by one per code at most) nor read past the input that is safe
// to load, so that the mode and the input are looked at once per batch. The
// string count is kept per code: counting a batch's kinds afterwards costs
// more in loop exits than the per-code sum.
__attribute__((noinline)) Stop FlagLoop(Ctx& c) {
  const uint8_t* const in = c.In;
  const unsigned fastBits = 8 * (static_cast<unsigned>(c.InEnd - in) - 8);
  uint8_t* out = c.Out;
  uint8_t* const outEnd = c.OutEnd;
  uint8_t* const work = c.Stack - LzwRleStackOffset;
  uint8_t* const stack = work + LzwRleStackOffset;
#define LZW_SUFFIX(k) work[size_t{LzwRleSuffixOffset} + static_cast<size_t>(k)]
#define LZW_KIND(k) work[size_t{LzwRleHistoryOffset} + static_cast<size_t>(k)]
  unsigned history = c.S.HistoryIndex, stringCount = c.S.StringCount;
  unsigned firstByte = c.S.FirstByte;
  unsigned lastByte = c.S.LastByte, pending = c.S.RepeatPending, repeat = 0, top = 0;
  int previous = c.S.PreviousCode, code = 0;
  Stop r = Stop::NotDone;
  LzwRlePhase phase = LzwRlePhase::NextCode;
  AgeWindow win;
  win.Start = c.S.ReplaceCursor + 1u;
  unsigned nextHint = c.PreviousLength < 255 ? c.PreviousLength + 1u : 0u;
  unsigned pos = c.S.BitPos;
  bool going = true;
  while (going && stringCount < FlagModeCount) {
    const unsigned batch = std::min({FlagModeCount - stringCount, LzwRleHistoryBytes - history,
                                     pos < fastBits ? (fastBits - pos) / 14 : 0u});
    if (!batch) break;
    const unsigned batchEnd = history + batch;
    while (history != batchEnd) {
      if (static_cast<size_t>(outEnd - out) < SteadyRoom) [[unlikely]] {
        going = false;
        break;
      }
      uint64_t bits = LoadBytes(in + (pos >> 3)) >> (pos & 7);
      unsigned stringLength = 1;
      top = 0;
      if (!(bits & 1)) {
        pos += 9;
        code = ~static_cast<int>((bits >> 1) & 0xFF);
        // A literal: out at once unless the run stage has to look at it.
        firstByte = static_cast<unsigned>(bits >> 1) & 0xFF;
        if (firstByte == RepeatMarker || pending) [[unlikely]] {
          stack[0] = static_cast<uint8_t>(firstByte);
          top = 1;
        } else {
          *out++ = static_cast<uint8_t>(firstByte);
          lastByte = firstByte;
        }
      } else {
        pos += 14;
        code = static_cast<int>((bits >> 1) & 0x1FFF);
        bool written = false;
        unsigned length = static_cast<unsigned>(code - 1) < LastEntry ? stack[code] : 0;
        if (length && !pending) {
          uint8_t* at = out + length - 1;
          ptrdiff_t v = code;
          const uint8_t* const suffix = work + LzwRleSuffixOffset;
          const uint8_t* const prefix = work + LzwRlePrefixOffset;
          unsigned markers = 0;
          for (unsigned n = length - 1; n && static_cast<size_t>(v - 1) < LastEntry; --n) {
            MarkUsed(win, work + LzwRleAgeOffset, static_cast<unsigned>(v));
            uint8_t b = suffix[v];
            markers |= b == RepeatMarker;
            *at-- = b;
            v = GetPrefix(prefix, static_cast<size_t>(v));
          }
          if (at == out && v < 0) {
            firstByte = static_cast<uint8_t>(~v);
            *out = static_cast<uint8_t>(firstByte);
            markers |= firstByte == RepeatMarker;
            if (!markers) {
              lastByte = out[length - 1];
              out += length;
            } else {
              top = length | StringInRoom;  // the run stage has to look at it
            }
            stringLength = length;
            written = true;
          }
        }
        if (!written) [[unlikely]] {
          if (code == 0) {
            r = Stop::EndCode;
            going = false;
            break;
          }
          ShutWindow(win, work + LzwRleAgeOffset);
          Pushed p = PushChain(work, code, LastEntry);
          if (!p.Top) {
            r = Stop::Finished;  // chain too long: damaged
            going = false;
            break;
          }
          top = stringLength = p.Top;
          firstByte = p.FirstByte;
        }
      }
      if (top) [[unlikely]] {
        RunOut o = WriteRuns({out, top, pending, lastByte, 0}, stack, outEnd);
        out = o.Out;
        top = o.Top;
        pending = o.Pending;
        lastByte = o.LastByte;
        repeat = o.Repeat;
        if (top || repeat) {
          phase = repeat ? LzwRlePhase::WritingRepeat : LzwRlePhase::WritingStack;
          going = false;
          break;
        }
      }
      // Update the dictionary (PreviousCode is not 0 with a full one).
      stringCount += (code > 0) - LZW_KIND(history);
      LZW_KIND(history) = code > 0;
      ++history;
      unsigned slot;
      if (!win.Stops) [[unlikely]] {
        // None left (or none open): the next window on.
        CloseWindow(win, work + LzwRleAgeOffset);
        OpenWindow(win, work + LzwRleAgeOffset);
      }
      slot = TakeSlot(win, work + LzwRleAgeOffset);
      SetPrefix(work + LzwRlePrefixOffset, slot, static_cast<int16_t>(previous));
      LZW_SUFFIX(slot) = static_cast<uint8_t>(firstByte);
      stack[slot] = static_cast<uint8_t>(nextHint);
      previous = code;
      nextHint = stringLength < 255 ? stringLength + 1 : 0;
    }
    if (history == LzwRleHistoryBytes) history = 0;
  }
#undef LZW_KIND
#undef LZW_SUFFIX
  if (stringCount >= FlagModeCount) {
    c.S.FlagMode = 0;
    c.S.WidthLimit = LimitFor(13, 0);
  }
  StoreLoopEnd(c, win,
               {.In = in,
                .Pos = pos,
                .Out = out,
                .NextHint = nextHint,
                .FirstByte = firstByte,
                .StringCount = stringCount,
                .History = history,
                .LastByte = lastByte,
                .Pending = pending,
                .Repeat = repeat,
                .Top = top,
                .Previous = previous,
                .Code = code,
                .Phase = phase});
  return r;
}

// Sets the age of an entry on a decoded string in the shared-space loop: 4,
// or 5 for an entry the scans have passed (it is owed its loss of one). Few
// entries of a string lie in the window, so that is a branch.
LZW_HOT void MarkUsedSteady(AgeWindow& win, uint8_t* age, size_t v) {
  size_t d = v - win.Start;
  age[v] = UsedAge;
  if (d < win.Length) [[unlikely]] {
    if (d < win.Passed) {
      age[v] = UsedAge + 1;
    } else {
      win.Stops &= ~(uint64_t{1} << d);
    }
  }
}

// Opens a window at the entry after the cursor for the shared-space loop.
// Its Stops are only the entries of age 1 before the first one of age 0, so
// that a slot is the first of them; a scan that would meet an age of 0 first
// is left to the rules. Zeros keeps the entries of age 0 (some of them may
// have been used since).
LZW_HOT void OpenWindowSteady(AgeWindow& win, const uint8_t* age) {
  OpenWindow(win, age);
  uint64_t ones = win.Stops & ~win.Zeros;
  win.Stops = ones & ((win.Zeros & (0 - win.Zeros)) - 1);
}

// 1 for the byte 0x90, else 0: the shared-space walk ors it in for each byte
// it writes, one instruction where a compare takes three.
constexpr auto MarkerTable = [] {
  std::array<uint8_t, 256> t{};
  t[RepeatMarker] = 1;
  return t;
}();

// How many codes the shared-space loop may decode before it looks again: each
// needs a whole 8-byte load of input and SteadyRoom of room, and one that
// does not go through the run stage writes at most 255 bytes.
LZW_HOT unsigned CodesAhead(unsigned pos, unsigned fastBits, size_t room) {
  unsigned byInput = pos < fastBits ? (fastBits - pos + 12) / 13 : 0;
  size_t byRoom = room >= SteadyRoom ? (room - SteadyRoom) / 255 + 1 : 0;
  return static_cast<unsigned>(std::min<size_t>(byInput, byRoom));
}

// How many codes may follow before StringCount can fall below 375; 1 when
// it is below already.
LZW_HOT unsigned ModeAhead(unsigned stringCount) {
  return stringCount >= FlagModeCount ? stringCount - FlagModeCount + 1 : 1;
}

// FlagMode 0 with a full dictionary and 13-bit codes, while at least 16
// input bytes and SteadyRoom of room are left and PreviousCode is not 0: every
// code is 13 bits, each code value from 1 to 7935 is an entry, and the mode
// holds while StringCount stays at 375 or more. The common cases come first
// and go straight to the dictionary update; strings the run stage has to look
// at, unknown or wrong length hints and damaged chains take the rules' way.
__attribute__((noinline)) Stop SteadySharedLoop(Ctx& c) {
  const uint8_t* const in = c.In;
  const unsigned fastBits = 8 * static_cast<unsigned>(c.InEnd - in - 8);
  uint8_t* out = c.Out;
  uint8_t* const outEnd = c.OutEnd;
  uint8_t* const work = c.Stack - LzwRleStackOffset;
  uint8_t* const stack = work + LzwRleStackOffset;
  const uint8_t* const prefix = work + LzwRlePrefixOffset;
  const uint8_t* const suffix = work + LzwRleSuffixOffset;
  uint8_t* const age = work + LzwRleAgeOffset;
  uint8_t* const historyBytes = work + LzwRleHistoryOffset;
  unsigned history = c.S.HistoryIndex;
  unsigned stringCount = c.S.StringCount;
  unsigned flagMode = 0, limit = c.S.WidthLimit;
  unsigned firstByteOut = c.S.FirstByte;
  // The run stage's state; LastByte is the byte before `out` once plain
  // strings have been written after runsEnd.
  unsigned lastByte = c.S.LastByte, pending = c.S.RepeatPending, repeat = 0, top = 0;
  uint8_t* runsEnd = out;
  int previous = c.S.PreviousCode, codeOut = 0;
  Stop r = Stop::NotDone;
  LzwRlePhase phase = LzwRlePhase::NextCode;
  AgeWindow win;
  win.Start = c.S.ReplaceCursor + 1u;
  unsigned nextHint = c.PreviousLength < 255 ? c.PreviousLength + 1u : 0u;
  unsigned pos = c.S.BitPos;
  // Each code is read one code ahead, with its length hint, so that the walk
  // knows where it ends as soon as it starts; the next code's load must then
  // lie inside the input as well.
  const unsigned aheadBits = fastBits - 13;
  // A code changes StringCount by one at most, so the mode is looked at only
  // when the budget is used up.
  unsigned budget = std::min(CodesAhead(pos, aheadBits, static_cast<size_t>(outEnd - out)),
                             ModeAhead(stringCount));
  // While a repeat's count byte is due, the next length is 0, so that a
  // string goes through the run stage.
  int nextCode = static_cast<int>((LoadBytes(in + (pos >> 3)) >> (pos & 7)) & 0x1FFF) - 256;
  unsigned nextLength = pending ? 0 : stack[static_cast<unsigned>(nextCode) & 0x1FFF];
  for (;;) {
    const int code = nextCode;
    unsigned length = nextLength, firstByte;
    pos += 13;
    nextCode = static_cast<int>((LoadBytes(in + (pos >> 3)) >> (pos & 7)) & 0x1FFF) - 256;
    nextLength = stack[static_cast<unsigned>(nextCode) & 0x1FFF];
    if (code > 0) [[likely]] {
      // With its length known, the string is written straight into the
      // room, last byte first; the length hint may be stale or overwritten,
      // so the walk must end at a literal after exactly that many bytes.
      if (length <= 1) [[unlikely]]
        goto rules;
      size_t n = length - 1;
      ptrdiff_t v = code;
      uint8_t markers = 0;
      for (; n && static_cast<size_t>(v - 1) < LastEntry; --n) {
        uint8_t b = suffix[v];
        out[n] = b;
        markers |= MarkerTable[b];
        MarkUsedSteady(win, age, static_cast<size_t>(v));
        v = GetPrefix(prefix, static_cast<size_t>(v));
      }
      if (n || v >= 0) [[unlikely]]
        goto rules;
      firstByte = static_cast<uint8_t>(~v);
      out[0] = static_cast<uint8_t>(firstByte);
      if (markers | MarkerTable[firstByte]) [[unlikely]] {
        top = length | StringInRoom;  // the run stage has to look at it
        goto runs;
      }
      out += length;
      goto update;
    }
    if (code < 0) {
      firstByte = static_cast<uint8_t>(~code);
      length = 1;
      if (firstByte == RepeatMarker || pending) [[unlikely]] {
        stack[0] = static_cast<uint8_t>(firstByte);
        top = 1;
        goto runs;
      }
      *out++ = static_cast<uint8_t>(firstByte);
      goto update;
    }
    r = Stop::EndCode;
    break;
  rules : {
    // By the rules, through the stack; the ages go straight to the work
    // area, so the window is put back first.
    CloseWindow(win, age);
    Pushed p = PushChain(work, code, LastEntry);
    if (!p.Top) {
      r = Stop::Finished;  // chain too long: damaged
      codeOut = code;
      break;
    }
    top = p.Top;
    length = std::min(p.Top, 255u);
    firstByte = p.FirstByte;
  }
  runs : {
    if (out != runsEnd) lastByte = out[-1];
    RunOut o = WriteRuns({out, top, pending, lastByte, 0}, stack, outEnd);
    out = runsEnd = o.Out;
    top = o.Top;
    pending = o.Pending;
    lastByte = o.LastByte;
    repeat = o.Repeat;
    if (top || repeat) {
      phase = repeat ? LzwRlePhase::WritingRepeat : LzwRlePhase::WritingStack;
      nextHint = 0;
      codeOut = code;
      firstByteOut = firstByte;
      break;
    }
    budget = std::min(CodesAhead(pos, aheadBits, static_cast<size_t>(outEnd - out)) + 1,
                      ModeAhead(stringCount));
    // The stack was used; the hints of the next code and of this code's
    // entry are given up while a count byte is due.
    nextLength = stack[static_cast<unsigned>(nextCode) & 0x1FFF];
    if (pending) nextLength = nextHint = 0;
  }
  update : {
    const bool isString = code > 0;
    stringCount += isString - historyBytes[history];
    historyBytes[history] = isString;
    if (++history == LzwRleHistoryBytes) history = 0;
    if (!win.Length) [[unlikely]]
      OpenWindowSteady(win, age);
    if (!win.Stops && !win.Zeros && win.Length) [[unlikely]] {
      // The rest of the window holds no age below 2: a scan passes all of
      // it, on into the next window, which is taken when it holds the slot
      // (the scan then stops well before a full round).
      AgeWindow next;
      next.Start = win.Start + win.Length;
      OpenWindowSteady(next, age);
      if (next.Stops) {
        win.Passed = win.Length;
        CloseWindow(win, age);
        win = next;
      }
    }
    unsigned slot;
    if (win.Stops) [[likely]] {
      // An age of 1 and no 0 before it: the entries before it pass, it is
      // taken.
      uint64_t stop = win.Stops & (0 - win.Stops);
      unsigned d = static_cast<unsigned>(std::countr_zero(stop));
      win.Passed = d + 1;
      win.Stops ^= stop;
      slot = win.Start + d;
      age[slot] = NewAge + 1;  // owed its loss of one
    } else {
      // The scan by the rules.
      CloseWindow(win, age);
      ScanResult sr = ReplaceScan(age, win.Start - 1);
      slot = sr.Slot;
      win.Start = sr.Cursor + 1u;
      age[slot] = NewAge;
    }
    SetPrefix(work + LzwRlePrefixOffset, slot, static_cast<int16_t>(previous));
    work[LzwRleSuffixOffset + slot] = static_cast<uint8_t>(firstByte);
    stack[slot] = static_cast<uint8_t>(nextHint);
    if (static_cast<unsigned>(nextCode) == slot) nextLength = static_cast<uint8_t>(nextHint);
    previous = code;
    nextHint = static_cast<uint8_t>(length + 1);  // 0 (not known) past 254
    if (--budget == 0) [[unlikely]] {
      if (stringCount < FlagModeCount) {
        flagMode = 1;
        limit = LimitFor(13, 1);
        codeOut = code;
        firstByteOut = firstByte;
        break;
      }
      budget = std::min(CodesAhead(pos, aheadBits, static_cast<size_t>(outEnd - out)),
                        ModeAhead(stringCount));
      if (!budget) {
        codeOut = code;
        firstByteOut = firstByte;
        break;
      }
    }
  }
  }
  if (out != runsEnd) lastByte = out[-1];
  c.S.FlagMode = static_cast<uint8_t>(flagMode);
  c.S.WidthLimit = static_cast<uint16_t>(limit);
  StoreLoopEnd(c, win,
               {.In = in,
                .Pos = pos,
                .Out = out,
                .NextHint = nextHint,
                .FirstByte = firstByteOut,
                .StringCount = stringCount,
                .History = history,
                .LastByte = lastByte,
                .Pending = pending,
                .Repeat = repeat,
                .Top = top,
                .Previous = previous,
                .Code = codeOut,
                .Phase = phase});
  return r;
}

// The steady loops while they can go on, then the other one.
Stop FastLoops(Ctx& c) {
  while (c.S.HighestCode == LastEntry && c.S.CodeWidth == 13 && c.S.PreviousCode != 0 &&
         c.InEnd - c.In >= 16 && static_cast<size_t>(c.OutEnd - c.Out) >= SteadyRoom) {
    unsigned mode = c.S.FlagMode;
    Stop r = mode ? FlagLoop(c) : SteadySharedLoop(c);
    if (r != Stop::NotDone || c.S.Phase != LzwRlePhase::NextCode) return r;
    if (c.S.FlagMode == mode) break;  // not for a change of mode: near the end
  }
  return FastLoop(c);
}

Stop OutOfInput(Ctx& c, bool lastBlock, LzwRlePhase phase) {
  c.S.Phase = phase;
  return lastBlock ? Stop::Finished : Stop::NotDone;
}

// Reads the rest of a code a bit field at a time and starts its string.
Stop ReadCodeSlow(Ctx& c, bool lastBlock) {
  if (c.S.Phase == LzwRlePhase::BeforeFlag) {
    if (c.In == c.InEnd) return OutOfInput(c, lastBlock, LzwRlePhase::BeforeFlag);
    bool flag = (*c.In >> c.S.BitPos) & 1;
    if (++c.S.BitPos == 8) {
      c.S.BitPos = 0;
      ++c.In;
    }
    StartField(c, !flag);
  }
  if (!ReadFieldSlow(c)) {
    LzwRlePhase at = c.S.FieldBits == 0                    ? LzwRlePhase::BeforeCode
                     : c.S.FieldWidth - c.S.FieldBits >= 8 ? LzwRlePhase::CodeWholeByte
                                                           : LzwRlePhase::CodeLastBits;
    return OutOfInput(c, lastBlock, at);
  }
  return BeginString(c, FieldCode(c.S));
}

Stop Run(Ctx& c, bool lastBlock) {
  for (;;) {
    switch (c.S.Phase) {
      case LzwRlePhase::NextCode: {
        if (c.Out == c.OutEnd) {
          // out of room; with nothing more to come the member ends here
          return (c.In == c.InEnd && lastBlock) ? Stop::Finished : Stop::NotDone;
        }
        Stop r = FastLoops(c);
        if (r != Stop::NotDone) return r;
        if (c.S.Phase != LzwRlePhase::NextCode || c.Out == c.OutEnd) break;
        // fewer than three input bytes left: read the next code in pieces
        c.S.Phase = c.S.FlagMode ? LzwRlePhase::BeforeFlag : LzwRlePhase::BeforeCode;
        if (!c.S.FlagMode) StartField(c, false);
        break;
      }
      case LzwRlePhase::BeforeFlag:
      case LzwRlePhase::BeforeCode:
      case LzwRlePhase::CodeWholeByte:
      case LzwRlePhase::CodeLastBits: {
        Stop r = ReadCodeSlow(c, lastBlock);
        if (r != Stop::NotDone || c.S.Phase != LzwRlePhase::WritingStack) return r;
        break;
      }
      case LzwRlePhase::WritingStack:
      case LzwRlePhase::WritingRepeat:
        if (!FinishString(c)) return Stop::NotDone;
        break;
      case LzwRlePhase::Done:
      default:
        return Stop::Finished;
    }
  }
}

}  // namespace

uint16_t LzwRleWorkSize() {
  return LzwRleWorkBytes;
}

LzwRleState LzwRleGetState(const uint8_t* work) {
  LzwRleState s;
  std::memcpy(&s, work, sizeof s);
  return s;
}

void LzwRleSetState(uint8_t* work, const LzwRleState& state) {
  std::memcpy(work, &state, sizeof state);
}

void LzwRleInit(uint8_t* work) {
  LzwRleState s{};
  s.CodeWidth = 1;
  s.WidthLimit = 2;
  s.FlagMode = 1;
  s.ReplaceCursor = 1;
  s.Phase = LzwRlePhase::NextCode;
  std::memset(work, 0, LzwRleStateBytes);
  LzwRleSetState(work, s);
  std::memset(work + LzwRleHistoryOffset, 0, LzwRleHistoryBytes);
}

bool LzwRleDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock) {
  Ctx c;
  c.S = LzwRleGetState(work);
  c.In = input;
  c.InEnd = input + inCount;
  c.Out = output;
  c.OutEnd = output + outCount;
  c.Stack = work + LzwRleStackOffset;
  c.Prefix = work + LzwRlePrefixOffset;
  c.Suffix = work + LzwRleSuffixOffset;
  c.Age = work + LzwRleAgeOffset;
  c.History = work + LzwRleHistoryOffset;

  bool wasDone = c.S.Phase == LzwRlePhase::Done;
  Stop r = Run(c, lastBlock);
  if (r == Stop::EndCode) c.In = c.InEnd;  // the end code uses up the member's data
  if (r != Stop::NotDone) c.S.Phase = LzwRlePhase::Done;
  inCount = wasDone ? 0 : static_cast<uint16_t>(c.In - input);
  outCount = static_cast<uint16_t>(c.Out - output);
  LzwRleSetState(work, c.S);
  return r != Stop::NotDone;
}
