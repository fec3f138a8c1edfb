#include "sfx/expand_data.h"

#include <algorithm>

#include "expand/crc.h"
#include "expand/lzw_rle.h"
#include "expand/tree_lz.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "sfx/console_out.h"
#include "sfx/sfx_state.h"

namespace {

constexpr uint8_t EmptyCell = 0xB0;  // light shade
constexpr uint8_t FullCell = 0xDB;   // full block
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t MethodStored = 2;
constexpr uint8_t MethodLzwRle = 10;

struct ExpandRun {
  uint16_t Marks = 0;
  uint16_t Crc = 0;
  uint32_t ReadTotal = 0;
  uint32_t WrittenTotal = 0;
  uint16_t InputPos = 0;
  uint16_t Available = 0;
  uint16_t Fill = 0;
  bool Last = false;
  bool Finished = false;
};

void DrawEmptyBar() {
  PrintChar(' ');
  for (int i = 0; i < BarCells; ++i) PrintChar(EmptyCell);
  for (int i = 0; i < BarCells; ++i) PrintChar(Backspace);
}

// Reads the next chunk of member data into SfxInput; false after a report.
bool ReadChunk(ExpandRun& run) {
  uint32_t left = Sfx.Header.PackedSize - run.ReadTotal;
  uint32_t want = std::min<uint32_t>(Sfx.SfxInputSize, left);
  uint32_t got = 0;
  uint16_t error = platform::DosRead(Sfx.MemberHandle, Sfx.SfxInput, want, got);
  if (error != 0) {
    ReportDosError(error);
    return false;
  }
  run.InputPos = 0;
  run.ReadTotal += got;
  run.Last = got == 0 || run.ReadTotal == Sfx.Header.PackedSize;
  run.Available = static_cast<uint16_t>(got);
  return true;
}

// One decoder call into SfxOutput; sets the run of bytes for the CRC.
bool DecodeStep(ExpandRun& run, const uint8_t*& bytes, uint16_t& length, uint16_t& consumed) {
  uint16_t room = static_cast<uint16_t>(Sfx.SfxOutputSize - run.Fill);
  if (room <= FlushThreshold) {
    uint16_t error = FlushOutput(Sfx.SfxOutput, run.Fill);
    if (error != 0) {
      ReportDosError(error);
      return false;
    }
    room = Sfx.SfxOutputSize;
  }
  uint16_t inCount = run.Available;
  uint16_t outCount = std::min(room, MaxDecodeRoom);
  uint8_t* out = Sfx.SfxOutput + run.Fill;
  const uint8_t* in = Sfx.SfxInput + run.InputPos;
  bool done = Sfx.Header.Method == MethodLzwRle
                  ? LzwRleDecode(in, inCount, out, outCount, Sfx.SfxWork, run.Last)
                  : TreeLzDecode(in, inCount, out, outCount, Sfx.SfxWork, run.Last);
  // A decoder that neither takes nor gives at the end of the data is done,
  // whatever it says, so that a damaged member cannot hold the loop.
  run.Finished = done || (run.Last && inCount == 0 && outCount == 0);
  bytes = out;
  length = outCount;
  run.Fill = static_cast<uint16_t>(run.Fill + outCount);
  run.InputPos = static_cast<uint16_t>(run.InputPos + inCount);
  consumed = inCount;
  return true;
}

// Stored data go straight from SfxInput to the file.
bool CopyStep(ExpandRun& run, const uint8_t*& bytes, uint16_t& length, uint16_t& consumed) {
  run.Fill = run.Available;
  uint16_t error = FlushOutput(Sfx.SfxInput, run.Fill);
  if (error != 0) {
    ReportDosError(error);
    return false;
  }
  bytes = Sfx.SfxInput;
  length = run.Available;
  run.Finished = run.Last;
  consumed = run.Available;
  return true;
}

// The read, decode and write loop; false after a reported error.
bool ExpandLoop(ExpandRun& run) {
  bool stored = Sfx.Header.Method == MethodStored;
  while (!run.Finished) {
    if (!ReadChunk(run)) return false;
    do {
      const uint8_t* bytes = nullptr;
      uint16_t length = 0;
      uint16_t consumed = 0;
      bool ok = stored ? CopyStep(run, bytes, length, consumed)
                       : DecodeStep(run, bytes, length, consumed);
      if (!ok) return false;
      run.Crc = Crc16Arc(bytes, length, run.Crc);
      run.WrittenTotal += length;
      ShowProgress(run.WrittenTotal, Sfx.Header.ExpandedSize, BarCells, run.Marks);
      run.Available = static_cast<uint16_t>(run.Available - consumed);
    } while (!run.Finished && run.Available > 0);
  }
  return true;
}

}  // namespace

uint16_t FlushOutput(const uint8_t* source, uint16_t& fill) {
  uint16_t count = fill;
  fill = 0;
  if (count == 0) return 0;
  uint32_t written = 0;
  uint16_t error = platform::DosWrite(Sfx.OutHandle, source, count, written);
  if (error != 0) return error;
  return written < count ? dos::ShortWrite : 0;
}

void ShowProgress(uint32_t count, uint32_t total, uint16_t width, uint16_t& marks) {
  while ((count >> 16) != 0 || (total >> 16) != 0) {
    count >>= 1;
    total >>= 1;
  }
  uint32_t cells = total == 0 ? width : std::min<uint32_t>(count * width / total, width);
  uint16_t old = marks;
  marks = static_cast<uint16_t>(cells);
  for (uint32_t i = old; i < cells; ++i) PrintChar(FullCell);
}

bool ExpandData() {
  DrawEmptyBar();
  ExpandRun run;
  if (Sfx.Header.Method == MethodLzwRle) LzwRleInit(Sfx.SfxWork);
  if (Sfx.Header.Method != MethodLzwRle && Sfx.Header.Method != MethodStored) {
    TreeLzInit(Sfx.SfxWork);
  }
  // After an error its text stands behind the cells drawn so far.
  if (!ExpandLoop(run)) return false;
  for (uint16_t i = 0; i < run.Marks; ++i) PrintChar(Backspace);
  // Output shorter or longer than the header says is damage as much as a
  // wrong CRC, which the CRC of a short output can match by chance.
  if (run.Crc != Sfx.Header.Crc || run.WrittenTotal != Sfx.Header.ExpandedSize) {
    PrintLine("CRC mismatch, file damaged.");
    if (Sfx.ExitCode == ExitOk) Sfx.ExitCode = ExitCrcFailed;
    return false;
  }
  uint16_t error = FlushOutput(Sfx.SfxOutput, run.Fill);
  if (error != 0) {
    ReportDosError(error);
    return false;
  }
  PrintLine("Finished. ");
  return true;
}
