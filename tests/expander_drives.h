// The host set-up of the tests that run the installer's expander: the disk
// folder as A:, the target folder as C: (the current drive), a fresh heap
// and an 80x25 console window, cleared.
#pragma once

#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/drives.h"
#include "platform/memory.h"
#include "platform/video.h"

// False with the drive map's error when the folders cannot be mapped.
inline bool StartExpanderDrives(const std::filesystem::path& disk,
                                const std::filesystem::path& target, std::string& error) {
  platform::DriveMap map;
  if (!platform::ParseDriveMap("A " + disk.string() + "; C " + target.string(), map, error))
    return false;
  map.CurrentDrive = 2;
  platform::DrivesSetMap(map);
  platform::HeapInit();
  platform::ConsoleInit();
  platform::Window(1, 1, 80, 25);
  platform::ClrScr();
  return true;
}
