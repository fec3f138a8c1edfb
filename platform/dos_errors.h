// DOS error codes returned by the platform's file services (0 = success).
#pragma once

#include <cstdint>

namespace dos {
constexpr uint16_t Ok = 0;
constexpr uint16_t InvalidFunction = 1;
constexpr uint16_t FileNotFound = 2;
constexpr uint16_t PathNotFound = 3;
constexpr uint16_t TooManyOpenFiles = 4;
constexpr uint16_t AccessDenied = 5;
constexpr uint16_t InvalidHandle = 6;
constexpr uint16_t InsufficientMemory = 8;
constexpr uint16_t InvalidBlock = 9;
constexpr uint16_t BadFormat = 11;
constexpr uint16_t InvalidDrive = 15;
constexpr uint16_t RemoveCurrentDir = 16;
constexpr uint16_t WriteProtected = 19;
constexpr uint16_t NoMoreFiles = 18;
constexpr uint16_t SeekError = 25;
constexpr uint16_t GeneralFailure = 31;
// Run-time I/O errors of the installer's run time.
constexpr uint16_t ShortRead = 100;
constexpr uint16_t ShortWrite = 101;
}  // namespace dos
