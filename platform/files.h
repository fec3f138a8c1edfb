// DOS file services on host files, with DOS error codes (see dos_errors.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using FileHandle = int;  // -1 = none
constexpr FileHandle NoFile = -1;

enum class OpenMode : uint8_t { Read, Write, ReadWrite };
enum class SeekFrom : uint8_t { Start, Current, End };

// Opens an existing file (where a link inside the drive leads). A read-only
// host file cannot be opened for Write or ReadWrite: error 5. On a -ro drive
// the open succeeds and the first write fails with 19.
uint16_t DosOpen(std::string_view dosPath, OpenMode mode, FileHandle& handle);
// Opens a host file by its host path for reading (the program's own file).
uint16_t DosOpenHost(std::string_view hostPath, FileHandle& handle);
// Creates a file for reading and writing, or replaces one: the new bytes
// take the name at DosClose, and until then an existing file keeps its old
// contents. A read-only or directory target is error 5, a -ro drive 19.
uint16_t DosCreate(std::string_view dosPath, FileHandle& handle);
// Reads up to count bytes; got < count at the end of the file.
uint16_t DosRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got);
// Writes count bytes; a full disk (or -freesize budget) gives a short count, not an error.
uint16_t DosWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t& written);
uint16_t DosSeek(FileHandle handle, int64_t offset, SeekFrom from, uint32_t& position);
uint16_t DosTell(FileHandle handle, uint32_t& position);
// Closes a handle; a file made by DosCreate takes its name here.
uint16_t DosClose(FileHandle handle);
// Closes a file being written by DosCreate and deletes what was written:
// the target keeps its old contents, or does not appear. Other handles are
// just closed.
uint16_t DosDiscard(FileHandle handle);
// Ends every file still being written: closes it and deletes what was written, so that no
// half-written file remains (a replaced file keeps its old contents). Uses only close and unlink,
// so a signal handler may call it.
void DosDiscardPendingWrites();
uint16_t DosDelete(std::string_view dosPath);
// DOS packed date and time, local time, onto the host modification time.
uint16_t DosSetFileTime(FileHandle handle, uint16_t date, uint16_t time);
uint16_t DosGetFileTime(FileHandle handle, uint16_t& date, uint16_t& time);

// DOS attributes.
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;

struct FindResult {
  std::string Name;  // as found on the host
  uint8_t Attr = 0;
  uint32_t Size = 0;
  uint16_t Date = 0, Time = 0;
};
// Finds the first file matching a name (wildcards ? and * in the last
// component). Normal files always match; read-only, hidden and system files
// and directories only when the mask asks for them. 2 or 18 when none.
// A link shows as what it leads to; one that leads out of the drive's
// folder is not shown at all.
uint16_t DosFindFirst(std::string_view dosPath, uint8_t attrMask, FindResult& result);

uint16_t DosMakeDir(std::string_view dosPath);
uint16_t DosRemoveDir(std::string_view dosPath);

// Free bytes of a drive (0 = A:, -1 = current): the host figure capped at
// 2 GiB - 32 KiB, or on a -freesize drive the budget less the bytes of the
// files now in its folder.
uint64_t DosFreeBytes(int drive = -1);

}  // namespace platform
