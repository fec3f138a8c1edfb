#include "expand/expander.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "expand/arc_format.h"
#include "expand/crc.h"
#include "expand/implode.h"
#include "expand/lzw_rle.h"
#include "expand/member_info.h"
#include "expand/shrink.h"
#include "expand/tree_lz.h"
#include "expand/zip_format.h"
#include "platform/console.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/process.h"

LenString<255> WantedName;
int16_t BarStep = 1;
double BarCounter = 1.0;
ExpandOutcome LastOutcome = ExpandOutcome::NotFound;

namespace {

constexpr uint32_t BlockSize = 32768;
constexpr int DottedCells = 19;
constexpr int ClosingColumn = 33;
const std::string BarText(33, '\xB0');
const std::string ClosingText = std::string(14, '\xB0') + " = 100%";

// The expander's memory, held for one ExpandArchive call.
struct ExpanderBuffers {
  uint8_t* WorkArea = nullptr;
  uint16_t WorkSize = 0;
  uint8_t* InputBuffer = nullptr;
  uint8_t* OutputBuffer = nullptr;
};

ExpanderBuffers Buffers;

void CheckIo(uint16_t error) {
  if (error != 0) platform::RunTimeError(error);
}

// The I/O error stop while a member is being written: the member is dropped
// first, so that a file it was to replace keeps its old contents.
[[noreturn]] void StopWriting(platform::FileHandle output, uint16_t error) {
  platform::DosDiscard(output);
  platform::RunTimeError(error);
}

void CheckIoWriting(platform::FileHandle output, uint16_t error) {
  if (error != 0) StopWriting(output, error);
}

[[noreturn]] void OutOfMemory(const char* what) {
  platform::ConWriteLn(what);
  platform::EndProgram(2);
}

void SetUpBuffers() {
  Buffers.WorkSize = LzwRleWorkSize();
  if (TreeLzWorkSize() > Buffers.WorkSize) Buffers.WorkSize = TreeLzWorkSize();
  if (Buffers.WorkSize > platform::HeapMaxAvail()) OutOfMemory("Not enough memory for variables");
  Buffers.WorkArea = static_cast<uint8_t*>(platform::HeapAlloc(Buffers.WorkSize));
  if (platform::HeapMaxAvail() < BlockSize) OutOfMemory("Not enough memory for input buffer");
  Buffers.InputBuffer = static_cast<uint8_t*>(platform::HeapAlloc(BlockSize));
  if (platform::HeapMaxAvail() < BlockSize) OutOfMemory("Not enough memory for output buffer");
  Buffers.OutputBuffer = static_cast<uint8_t*>(platform::HeapAlloc(BlockSize));
}

void FreeBuffers() {
  platform::HeapFree(Buffers.OutputBuffer, BlockSize);
  platform::HeapFree(Buffers.InputBuffer, BlockSize);
  platform::HeapFree(Buffers.WorkArea, Buffers.WorkSize);
  Buffers = ExpanderBuffers{};
}

// The codes the expander has a decoder for. A ZIP code must also carry the
// matching method, so a deflated member (108/109) never reaches implode.
bool IsAccepted(const MemberInfo& info, bool zip) {
  if (!zip) return info.MethodCode == 10 || info.MethodCode == 11;
  if (info.SizesFollow) return false;
  if (info.MethodCode == 101) return info.ZipMethod == 1;
  return info.MethodCode >= 106 && info.MethodCode <= 109 && info.ZipMethod == 6;
}

std::string FitTo(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// The wanted-name test and the overwrite prompt.
bool ConfirmWrite(const LenString<80>& name) {
  if (name.View() != WantedName.View()) return false;
  platform::FileHandle existing = platform::NoFile;
  if (platform::DosOpen(name.View(), platform::OpenMode::ReadWrite, existing) != 0) return true;
  CheckIo(platform::DosClose(existing));
  platform::ConWriteGlyphs(FitTo(name.View(), 12));
  platform::ConWrite(" exists.  Overwrite it [Y/N]:");
  for (;;) {
    uint8_t key = platform::ReadKey();
    if (key == 0) {
      platform::ReadKey();  // the scan code of an extended key
      continue;
    }
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
    if (key == 'Y' || key == 'N') {
      platform::ConWriteChar(key);
      platform::ConWriteLn();
      if (key == 'N') LastOutcome = ExpandOutcome::Kept;
      return key == 'Y';
    }
  }
}

void ProgressStep() {
  size_t cells = BarStep > 33 ? 33 : static_cast<size_t>(BarStep < 0 ? 0 : BarStep);
  platform::ConWrite(std::string_view(BarText).substr(0, cells));
  double percent = BarCounter / (19.0 / BarStep) * 100.0;
  platform::ConWriteInt(std::lround(percent), 3);
  platform::ConWrite("%");
  BarCounter += 1.0;
  platform::GotoXY(platform::WhereX() - 4, platform::WhereY());
}

void InitDecoder(uint16_t methodCode) {
  uint8_t* work = Buffers.WorkArea;
  switch (methodCode) {
    case 10:
      LzwRleInit(work);
      break;
    case 11:
      TreeLzInit(work);
      break;
    case 101:
      ShrinkInit(work);
      break;
    default: {
      unsigned variant = methodCode - 106u;
      ImplodeInit(work, (variant & 1) != 0, (variant & 2) != 0);
    }
  }
}

bool Decode(uint16_t methodCode, const uint8_t* input, uint16_t& inCount, uint8_t* output,
            uint16_t& outCount, bool lastBlock) {
  uint8_t* work = Buffers.WorkArea;
  switch (methodCode) {
    case 10:
      return LzwRleDecode(input, inCount, output, outCount, work, lastBlock);
    case 11:
      return TreeLzDecode(input, inCount, output, outCount, work, lastBlock);
    case 101:
      return ShrinkDecode(input, inCount, output, outCount, work, lastBlock);
    default:
      return ImplodeDecode(input, inCount, output, outCount, work, lastBlock);
  }
}

// The driving loop: blocks of the member's data through its decoder, each
// call's output written and added to the CRC. Returns the member's CRC and
// sets the bytes it came to.
uint32_t ExpandMember(platform::FileHandle archive, platform::FileHandle output,
                      uint32_t compressedSize, uint16_t methodCode, bool zip, uint64_t& expanded) {
  uint32_t crc = zip ? 0xFFFFFFFFu : 0;
  expanded = 0;
  uint32_t consumed = 0;
  InitDecoder(methodCode);
  bool done = false;
  while (!done) {
    uint32_t delivered = 0;
    CheckIoWriting(output, platform::DosRead(archive, Buffers.InputBuffer, BlockSize, delivered));
    if (delivered > compressedSize - consumed) delivered = compressedSize - consumed;
    consumed += delivered;
    // A read that delivers nothing also ends the data: the archive is
    // shorter than the header says, and waiting for more would never end.
    bool lastBlock = consumed == compressedSize || delivered == 0;
    uint32_t position = 0;
    uint32_t unused = delivered;
    do {
      uint16_t inCount = static_cast<uint16_t>(unused);
      uint16_t outCount = static_cast<uint16_t>(BlockSize);
      done = Decode(methodCode, Buffers.InputBuffer + position, inCount, Buffers.OutputBuffer,
                    outCount, lastBlock);
      position += inCount;
      unused -= inCount;
      uint32_t written = 0;
      CheckIoWriting(output, platform::DosWrite(output, Buffers.OutputBuffer, outCount, written));
      if (written < outCount) StopWriting(output, dos::ShortWrite);
      expanded += outCount;
      if (zip) {
        crc = Crc32Zip(Buffers.OutputBuffer, outCount, crc);
      } else {
        crc = Crc16Arc(Buffers.OutputBuffer, outCount, static_cast<uint16_t>(crc));
      }
      ProgressStep();
    } while (unused > 0 && !done);
  }
  platform::GotoXY(ClosingColumn, platform::WhereY());
  platform::ConWrite(ClosingText);
  return zip ? 0xFFFFFFFFu - crc : crc;
}

void SetMemberTime(platform::FileHandle output, const MemberInfo& info) {
  platform::DosSetFileTime(output, info.Date, info.Time);  // a failure is ignored
}

// Creates the member's file, expands it, checks its CRC and dates it. A
// member whose CRC does not match is dropped: a file it was to replace
// keeps its old contents, and no damaged file is left to pass for installed.
void WriteMember(platform::FileHandle archive, const MemberInfo& info, bool zip) {
  platform::FileHandle output = platform::NoFile;
  if (platform::DosCreate(info.Name.View(), output) != 0) {
    platform::ConWrite("Could not create ");
    platform::ConWriteGlyphs(info.Name.View());
    platform::ConWriteLn();
    LastOutcome = ExpandOutcome::NotCreated;
    return;
  }
  platform::ConWrite("Expanding ");
  platform::ConWriteGlyphs(FitTo(info.Name.View(), 14));
  platform::ConWrite(" - " + std::string(DottedCells, '.'));
  platform::GotoXY(platform::WhereX() - DottedCells, platform::WhereY());
  uint64_t expanded = 0;
  uint32_t crc = ExpandMember(archive, output, info.CompressedSize, info.MethodCode, zip, expanded);
  // Output shorter or longer than the header says is damage as much as a
  // wrong CRC, which the CRC of a short output can match by chance.
  const bool damaged = crc != info.Crc || expanded != info.ExpandedSize;
  if (damaged) platform::ConWrite(" warning - CRC mismatch!");
  platform::ConWriteLn();
  if (damaged) {
    CheckIo(platform::DosDiscard(output));
    LastOutcome = ExpandOutcome::Damaged;
    return;
  }
  SetMemberTime(output, info);
  CheckIo(platform::DosClose(output));
  LastOutcome = ExpandOutcome::Written;
}

void ReportUnsupported(const MemberInfo& info) {
  platform::ConWriteGlyphs(info.Name.View());
  platform::ConWriteLn(" was packed with type " + std::to_string(info.MethodCode));
  platform::ConWriteLn("This program cannot expand this file.");
}

}  // namespace

void ExpandArchive(const LenString<255>& archivePath) {
  LastOutcome = ExpandOutcome::NotFound;
  platform::FileHandle archive = platform::NoFile;
  if (platform::DosOpen(archivePath.View(), platform::OpenMode::ReadWrite, archive) != 0) {
    platform::ConWrite("Could not open: ");
    platform::ConWriteGlyphs(archivePath.View());
    platform::ConWriteLn();
    LastOutcome = ExpandOutcome::CannotOpen;
    return;
  }
  SetUpBuffers();
  bool zip = IsZipArchive(archive);
  uint64_t next = 0;
  for (;;) {
    uint32_t position = 0;
    CheckIo(platform::DosSeek(archive, static_cast<int64_t>(next), platform::SeekFrom::Start,
                              position));
    MemberInfo info;
    bool present = zip ? ReadZipMember(archive, info) : ReadArcMember(archive, info);
    bool accepted = IsAccepted(info, zip);
    CheckIo(platform::DosTell(archive, position));
    // Added without wrapping: a size near 4 GB must not lead the walk back to
    // this header and round it forever. Past the last file position no
    // header can follow, so the walk ends behind this member.
    next = uint64_t(position) + info.CompressedSize;
    if (!present) break;
    if (!accepted) {
      ReportUnsupported(info);
      if (info.Name.View() == WantedName.View()) LastOutcome = ExpandOutcome::Unsupported;
    } else if (ConfirmWrite(info.Name)) {
      WriteMember(archive, info, zip);
    }
    if (next > UINT32_MAX) break;
  }
  CheckIo(platform::DosClose(archive));
  FreeBuffers();
}
