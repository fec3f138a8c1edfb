// Test data kept outside the repository (the legacy archives). The folder is
// KIT_FIXTURES_DIR from the environment when set, else the CMake cache
// variable of that name. A test that needs data which is not there skips
// with one line naming what is missing; under CI=true it fails instead, so
// that missing data never goes unnoticed there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

inline std::filesystem::path FixturesDir() {
  const char* named = std::getenv("KIT_FIXTURES_DIR");
  return named != nullptr && *named != '\0' ? named : KIT_FIXTURES_DIR;
}

inline bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// The line that names a missing folder of test data, or "" when it is there.
inline std::string MissingFixture(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return "";
  return "missing test data: " + folder.lexically_normal().string() +
         " (KIT_FIXTURES_DIR, in the environment or to cmake -D, names the folder that holds it)";
}

// Ends the test when the folder is missing: skipped, or failed under CI=true.
#define KIT_NEED_FIXTURE(folder)                           \
  do {                                                     \
    const std::string kitMissing = MissingFixture(folder); \
    if (!kitMissing.empty()) {                             \
      if (RunningInCi()) GTEST_FAIL() << kitMissing;       \
      GTEST_SKIP() << kitMissing;                          \
    }                                                      \
  } while (0)
