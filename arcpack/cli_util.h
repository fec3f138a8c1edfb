// Small pieces shared by arcpack's commands: reading whole files, DOS names and
// dates, code page conversion of texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit_version.h"

// "1 member", "2 members".
std::string Members(size_t count);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error);

// A DOS 8.3 name (1-8 characters, optionally a dot and 1-3 more) of
// characters DOS accepts, upper-cased; false when the name is not one.
bool MakeDosName(std::string_view name, std::string& dosName);

// The DOS packed date and time of a file's modification time (local time).
bool FileDosTime(const std::string& path, uint16_t& date, uint16_t& time);
std::string FormatDosDate(uint16_t date);
std::string FormatDosTime(uint16_t time);

// A text file's bytes for an archive comment: UTF-8 turned into code page
// 437 where it can be, and line ends made CR LF.
std::vector<uint8_t> CommentBytes(const std::vector<uint8_t>& text);

// A stored name or comment made fit for the terminal: code page 437 shown
// as UTF-8, control characters as \xNN (lines: CR LF and LF end a line, a
// tab stays).
std::string VisibleText(std::string_view text, bool lines = false);

// The folder arcpack runs from.
std::string OwnFolder();
// The folder the installer and the self-extractor are taken from: the one
// that ARCPACK_PROGRAMS names; else the kit's payload folder, lib/<kit>
// beside arcpack's bin folder when installed or below arcpack's folder in a
// build tree; else arcpack's own folder.
std::string ProgramFolder();
// A program named on the command line: the path as given, or, for a bare name
// that is no file here, the program of that name in the program folder.
std::string ProgramPath(const std::string& given);

// Prints "arcpack NAME: message" on standard error; exit code 1.
int Fail(const char* command, const std::string& message);
// The same for a command line that cannot be carried out as given, with the
// hint "(try 'arcpack NAME --help')": exit code 2.
int Refuse(const char* command, const std::string& message);

// How much smaller packed is than expanded, in percent (negative: larger).
int SavedPercent(uint64_t expanded, uint64_t packed);

// A count with its thousands grouped: 31457280 gives "31,457,280".
std::string GroupedNumber(uint64_t value);

// The size of a file, following links; false when it cannot be found.
bool FileSize(const std::string& path, uint64_t& size);

// The names of the packing methods, the same in every command's lines:
// "stored", "lzw-rle" (ARC method 10), "tree-lz" (11), "shrink",
// "implode 8k/3" (ZIP implode with its dictionary and its number of trees).
std::string ArcMethodName(unsigned method);
// flags: the ZIP general-purpose flags (bit 1 the 8 KB dictionary, bit 2 the
// third tree of implode).
std::string ZipMethodName(unsigned method, unsigned flags);

// What --version prints, for arcpack and each of its commands.
inline constexpr char ArcpackVersion[] = "arcpack (" KIT_NAME ") " KIT_VERSION;

// How much a command prints: problems only (-q), its usual lines, or more (-v).
enum class Verbosity : uint8_t { Quiet, Normal, Verbose };

// The getopt_long value of --version, which has no short form.
inline constexpr int VersionOption = 0x100;

// The options every command shares, after getopt_long returned c: -h/--help
// (help on standard output), --version, -q/--quiet, -v/--verbose, and the
// unknown option or missing value (a usage error). Handled: go on; Exit:
// return exitCode; Other: c is the command's own.
enum class OptionStep : uint8_t { Handled, Exit, Other };
OptionStep CommonOption(int c, const char* command, const char* help, char** argv,
                        Verbosity& verbosity, int& exitCode);

// The option getopt_long has just refused, as it was typed.
std::string OptionText(char** argv);

// An output path that is the program's standard output: "-", or a name of
// the file or pipe standard output already is (/dev/stdout, say).
bool IsStandardOutput(const std::string& path);
