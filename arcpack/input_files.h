// The files that create and zip pack, from what the command line names:
// files as given, folders walked with -r, wildcards matched here when the
// shell left them alone, and names read from lists (-@).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A FILE of the command line, or the list named by -@ ("-": standard input).
struct NamedInput {
  std::string Name;
  bool IsList = false;
};

struct InputWalk {
  bool Recursive = false;  // -r: a folder stands for every file below it
  std::string Output;      // the archive: never taken from a folder or a wildcard
};

struct InputFile {
  std::string Path;    // where it is read from
  std::string Stored;  // what -p keeps of it: the path as given, below a folder
                       // given by its absolute path the path from that folder on
  size_t Origin = 0;   // the index of the NamedInput it comes from
};

enum class InputFault : bool {
  Usage,    // the command line asks for what cannot be done (a folder without -r)
  Failure,  // a file, folder or list could not be found or read
};

// Every file the inputs stand for, in order: a name that is no folder as it
// is; with Recursive, every regular file below a folder, sorted by path; for
// a wildcard that names no file, its matches in sorted order; for a list,
// what each of its lines stands for. False with a message and its kind.
bool GatherInputFiles(const std::vector<NamedInput>& inputs, const InputWalk& walk,
                      std::vector<InputFile>& files, std::string& error, InputFault& fault);

// The files a packing command packs into the archive at archivePath ("-":
// standard output, which must not be a terminal), never the archive itself;
// at least one. False with the command's exit code in exitCode, its message
// printed, when it cannot go on.
bool GatherPackInputs(const char* command, const std::string& archivePath,
                      const std::vector<NamedInput>& given, InputWalk walk,
                      std::vector<InputFile>& found, int& exitCode);

// The names in a list file ("-": standard input), one a line; blank lines
// are skipped and a CR before the line end dropped.
bool ReadNameList(const std::string& list, std::vector<std::string>& names, std::string& error);

// The member name of a stored path (its last part as a DOS 8.3 name in
// upper case) and, when folders is set, its relative folders as DOS names
// with a backslash after each ("DOCS/SUB/A.TXT": "DOCS\SUB\"; none for an
// absolute path). False with a message for names that are not 8.3.
bool MemberNameAndFolder(const std::string& stored, bool folders, std::string& name,
                         std::string& folder, std::string& error);

// False with "NAME: 31,457,280 bytes; an ARC member holds at most
// 30,081,023" when the file is larger than limit (member: what holds it).
bool FitsMember(const std::string& path, uint64_t limit, const char* member, std::string& error);
std::string TooLargeText(const std::string& path, uint64_t size, uint64_t limit,
                         const char* member);
