// The description file of a product's install set: an INI-like text that a
// vendor edits, read and checked by the build, which makes the installer's
// built-in values from it (see installer/demo_product.ini for the format).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DescribedEntry {
  std::string Name;
  int SizeKB = 0;
};

// The values as read, texts already in code page 437.
struct SetDescription {
  std::string Version;
  std::string Notice;
  std::string ArchiveName;
  std::string Destination;
  std::string MainExecutable;
  bool SamplesEnabled = false;
  std::string SamplesProgram;
  std::string LookingFor;
  int TitleColour = 0;
  int FrameColour = 0;
  std::vector<DescribedEntry> Entries;
  std::string SourceHelp[10];
  std::string DestinationHelp[10];
  std::string ClosingLines[7];
};

struct DescriptionError {
  int Line = 0;  // 1-based line of the file the rule is broken at
  std::string Rule;
};

// Reads a description; false when it breaks a rule, with every error found
// in the order of the file's lines.
bool ReadSetDescription(std::string_view text, SetDescription& set,
                        std::vector<DescriptionError>& errors);

// The C++ the build compiles: a header holding the values as a constant
// (for the installer's mark) and a source defining BuiltInSet from it.
std::string SetValuesHeader(const SetDescription& set);
std::string SetValuesSource();
