// DOS drives mapped onto host folders.
//
// The map comes from DOS_DRIVES, a list of mount clauses separated by ';':
//   A /srv/disk1 -t floppy -freesize 360 -ro; C "/home/me/dos files"
// -freesize is KB for floppies and MB otherwise (K/M suffixes accepted).
// Double or single quotes hold blanks and ';'; inside double quotes \" and
// \\ stand for a quote and a backslash. A clause may begin with "mount".
// Without DOS_DRIVES: A: is the start folder (and the current drive),
// C: is $HOME, Z: is /. With DOS_DRIVES the current drive and directory come
// from the start folder (the deepest drive whose folder holds it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct DriveInfo {
  bool Mapped = false;
  std::string HostRoot;    // absolute host folder, no trailing '/'
  bool Floppy = false;     // -t floppy
  bool ReadOnly = false;   // -ro
  int64_t FreeSize = -1;   // -freesize in bytes; -1 when not given
  std::string CurrentDir;  // DOS path below the root without drive, e.g. "\\" or "\\SUB\\DIR"
};

constexpr int DriveCount = 26;

struct DriveMap {
  DriveInfo Drives[DriveCount];  // index 0 = A:
  int CurrentDrive = 0;          // index of the current drive
};

// Parses a DOS_DRIVES text into a map (current drives untouched). False with
// a readable message on a clause that cannot be parsed or a missing folder.
bool ParseDriveMap(std::string_view text, DriveMap& map, std::string& error);

// Sets up the module state from the environment and the start folder.
// False with a message when the map is bad or no drive holds the start folder.
bool DrivesInit(std::string& error);
// Replaces the module state (tests).
void DrivesSetMap(const DriveMap& map);
const DriveMap& DrivesGetMap();

int CurrentDrive();  // 0 = A:
// The current directory of a drive as a full DOS path, e.g. "A:\\" or "C:\\QV21".
// drive: 0 = A:, ...; -1 = the current drive.
std::string CurrentDirectory(int drive = -1);

// Resolves a DOS path (absolute or relative, '\\' or '/', '.' and '..',
// optional drive) to a host path. Every existing component is matched
// without regard to case (exact match first); a missing last component keeps
// the name as given, trailing blanks dropped. Returns a DOS error:
// 15 for an unmapped drive, 3 when a folder on the way is missing.
// The resolved path never leaves the drive's folder: a host link, at any
// level, whose target lies outside it (or cannot be told, or dangles towards
// the outside) is error 5. Links that stay inside are followed for the
// folders on the way, so a drive laid out with links keeps working. A link at
// the last name comes back as the link's own entry: creating, replacing and
// deleting act on that entry and never write through it.
uint16_t ResolveDosPath(std::string_view dosPath, std::string& hostPath, int* drive = nullptr);
// The same, but a link at the last name (one that stays inside) comes back as
// its canonical target: the file that opening an existing name reaches.
uint16_t ResolveDosTarget(std::string_view dosPath, std::string& hostPath, int* drive = nullptr);
// Whether a host entry of a drive's folder may be followed: true with the
// entry itself, or for a link with its canonical target when that lies inside
// the drive's folder. False for a link that leads out.
bool LinkStaysInside(int drive, const std::string& linkPath, std::string& target);

// Makes a DOS directory current, changing the current drive first when the
// path begins with a letter and a colon. 15 unmapped drive, 3 no such folder,
// 5 a link that leads out of the drive's folder.
uint16_t ChangeDirectory(std::string_view dosPath);

// Resolves every component of a DOS path but the last, which comes back as
// given (trailing blanks dropped; "" when the path names a drive's root).
// For services that create or search names in a folder.
uint16_t ResolveDosParent(std::string_view dosPath, std::string& hostFolder, std::string& lastName,
                          int* drive = nullptr);

// The host folder of the current directory of the current drive.
std::string CurrentHostFolder();

// The DOS path of a host file, if it lies inside a mapped drive ("" if not).
std::string HostToDosPath(std::string_view hostPath);

// The map as a DOS_DRIVES text, for a child program's environment.
std::string DriveMapText();

}  // namespace platform
