/*
 * Locates and opens the program's own file and positions handles on it. FindOwnPath records which
 * kind of path it found, and OpenOwnFile picks the matching open call from that. OpenOwnFile hands
 * its error code back unreported, while the positioning functions report theirs through Checked
 * and return only success or failure.
 */
#include "sfx/own_file.h"

#include "platform/process.h"
#include "sfx/console_out.h"

// Volatile so that the offset is read from the image at run time (the
// builder patches it in the file), and kept even though nothing names it.
[[gnu::used]] const volatile SfxImageRecord SfxImage = {
    {0xA9, 'Q', 'V', '2', '1', 'U', 0x1F, 'A', 'R', 'C', '-', 'O', 'F', 'F', 0xC7, 0x5A},
    0,
    "QV21U.EXE",
};

uint32_t ArchiveOffset() {
  return SfxImage.ArchiveOffset;
}

OwnPath FindOwnPath() {
  OwnPath own;
  own.Path = platform::OwnHostPath();
  own.Host = !own.Path.empty();
  if (!own.Host) {
    // Copied one character at a time because the record is volatile; the field size bounds the
    // loop even without a NUL.
    for (int i = 0; i < FallbackNameField && SfxImage.FallbackName[i] != '\0'; ++i) {
      own.Path.push_back(SfxImage.FallbackName[i]);
    }
  }
  return own;
}

uint16_t OpenOwnFile(const OwnPath& path, platform::FileHandle& handle) {
  if (path.Host) return platform::DosOpenHost(path.Path, handle);
  return platform::DosOpen(path.Path, platform::OpenMode::Read, handle);
}

namespace {
// Declared ahead because the positioning functions above its body use it.
bool Checked(uint16_t error);
}

bool SeekTo(platform::FileHandle handle, int64_t position) {
  uint32_t ignored = 0;
  return Checked(platform::DosSeek(handle, position, platform::SeekFrom::Start, ignored));
}

bool SeekBy(platform::FileHandle handle, int64_t distance) {
  uint32_t ignored = 0;
  return Checked(platform::DosSeek(handle, distance, platform::SeekFrom::Current, ignored));
}

bool Position(platform::FileHandle handle, uint32_t& position) {
  return Checked(platform::DosTell(handle, position));
}

namespace {
bool Checked(uint16_t error) {
  if (error != 0) ReportDosError(error);
  return error == 0;
}
}  // namespace
