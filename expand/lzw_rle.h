// Method 10 decoder: adaptive LZW (1 to 13-bit codes, a 7935-entry
// dictionary with age-based replacement, flag or shared code space) followed
// by the 0x90 run-length stage. All state lives in the caller's work area.
#pragma once

#include <cstdint>

constexpr uint16_t LzwRleWorkBytes = 40214;

uint16_t LzwRleWorkSize();
void LzwRleInit(uint8_t* work);
// inCount: in the bytes available, out the bytes consumed. outCount: in the
// room (at least 1), out the bytes produced. True when the member is done.
bool LzwRleDecode(const uint8_t* input, uint16_t& inCount, uint8_t* output, uint16_t& outCount,
                  uint8_t* work, bool lastBlock);

// Where a call that is not done left off; the next call resumes there.
enum class LzwRlePhase : uint8_t {
  NextCode,       // room ran out just after a dictionary update
  BeforeFlag,     // no input left before a code's flag bit
  BeforeCode,     // no input left before the first bits of a code
  CodeWholeByte,  // code partly read, at least a whole byte of it still due
  CodeLastBits,   // code partly read, fewer than eight of its bits still due
  WritingStack,   // room ran out with bytes still on the decode stack
  WritingRepeat,  // room ran out with copies of a repeat still due
  Done,           // member finished; further calls produce nothing
};

// The saved coding, run-stage and bit-reader state at the start of the work
// area (LzwRleStateBytes long). Exposed so that tests can look at and set up
// the coding state between calls.
struct LzwRleState {
  uint16_t WidthLimit;
  uint16_t HighestCode;
  uint16_t FirstByte;
  int16_t PreviousCode;
  uint16_t ReplaceCursor;
  uint16_t StringCount;
  uint16_t HistoryIndex;
  uint16_t RepeatCount;  // copies of LastByte still to write
  uint16_t StackTop;     // bytes on the decode stack
  uint16_t FieldValue;   // bits of the code being read, so far
  int16_t CurrentCode;   // code value whose string is being written
  LzwRlePhase Phase;
  uint8_t CodeWidth;
  uint8_t FlagMode;
  uint8_t RepeatPending;
  uint8_t LastByte;
  uint8_t BitPos;          // bits already used of the first unconsumed byte
  uint8_t FieldBits;       // how many bits of the code are in FieldValue
  uint8_t FieldWidth;      // how many bits the code has
  uint8_t FieldIsLiteral;  // the code's flag bit said literal
};

// Work-area layout: state, decode stack, Prefix (16-bit, entries 0..7935),
// Suffix, Age, KindHistory. The 16-bit fields are read bytewise, so the work
// area needs no alignment. While the decode stack is empty its bytes are
// hints of the entries' string lengths, which the decoder checks before use.
constexpr uint16_t LzwRleStateBytes = 34;
constexpr uint16_t LzwRleStackBytes = 7936;
constexpr uint16_t LzwRleEntries = 7936;  // entry 0 is never used
constexpr uint16_t LzwRleHistoryBytes = 500;
constexpr uint16_t LzwRleStackOffset = LzwRleStateBytes;
constexpr uint16_t LzwRlePrefixOffset = LzwRleStackOffset + LzwRleStackBytes;
constexpr uint16_t LzwRleSuffixOffset = LzwRlePrefixOffset + 2 * LzwRleEntries;
constexpr uint16_t LzwRleAgeOffset = LzwRleSuffixOffset + LzwRleEntries;
constexpr uint16_t LzwRleHistoryOffset = LzwRleAgeOffset + LzwRleEntries;
static_assert(LzwRleHistoryOffset + LzwRleHistoryBytes == LzwRleWorkBytes);
static_assert(sizeof(LzwRleState) <= LzwRleStateBytes);

LzwRleState LzwRleGetState(const uint8_t* work);
void LzwRleSetState(uint8_t* work, const LzwRleState& state);
