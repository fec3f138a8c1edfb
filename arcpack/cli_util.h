// Small pieces shared by arcpack's commands: reading whole files, DOS names and
// dates, code page conversion of texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// The same for a command line that cannot be carried out as given: exit code 2.
int Refuse(const char* command, const std::string& message);
