/*
 * Decides whether a folder would work as an installation disk and turns the answer into text and
 * an exit code. CheckCommand parses the options and hands the folder to CheckDisk, which mounts it
 * as drive A: and then runs the separate checks, all of them adding lines to one DiskCheckReport.
 * The mount has to come first, because the checks look their files up through the drive layer and
 * not through the folder path. The archive is examined twice, once by a walk that copies how the
 * installer's expander steps through it and once by the general tester, and the two are matched by
 * header offset. PrintDiskCheck takes any line in Problems as failure; Details and Notes are for
 * information only.
 */
#include "arcpack/disk_check.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "expand/arc_format.h"
#include "expand/zip_format.h"
#include "installer/install_set.h"
#include "platform/drives.h"

namespace fs = std::filesystem;

namespace {

// The install set's names as the platform hands them to the file services:
// trailing blanks are dropped there, as DOS drops them.
std::string DiskName(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

// Rounds up, so a size just over a limit never shows as the limit itself: 368641 bytes, one more
// than 360 KB holds, gives (368641 + 1023) / 1024 = 361.
std::string KBText(uint64_t bytes) {
  return std::to_string((bytes + 1023) / 1024) + " KB";
}

// The disk folder as drive A:, so that names are found as the installer's
// drive layer finds them: exact match first, then without regard to case.
bool MountDisk(const std::string& folder, std::string& error) {
  // The overload with an error code reports a missing path through ec instead of throwing. A
  // canonical path must exist, so a mistyped folder ends here with a message.
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(root, ec)) {
    error = folder + " is not a folder";
    return false;
  }
  // Starts from a fresh map and sets drive 0 alone, with its root as the current directory.
  // FindOnDisk builds its paths with A:, so no lookup is meaningful before this map is in force.
  platform::DriveMap map;
  map.Drives[0].Mapped = true;
  map.Drives[0].HostRoot = root.string();
  map.Drives[0].CurrentDir = "\\";
  map.CurrentDrive = 0;
  platform::DrivesSetMap(map);
  return true;
}

// The host path of a file on the disk, or "" when there is none.
std::string FindOnDisk(const std::string& name) {
  std::string host;
  if (platform::ResolveDosPath("A:\\" + name, host) != 0) return "";
  struct stat info;
  // Resolving the name is not taken as proof that the file exists; only a successful stat is.
  // Callers test for the empty string and report the file as missing.
  return stat(host.c_str(), &info) == 0 ? host : "";
}

// A file the installer or the user starts as a program: a regular file with
// an execute permission.
bool CheckProgramFile(const std::string& label, const std::string& host,
                      std::vector<std::string>& problems) {
  struct stat info;
  if (stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    problems.push_back(label + ": not a regular file");
    return false;
  }
  // One execute bit of the three is enough. Lacking them all is recorded, yet the result stays
  // true, so the caller goes on to examine the contents and one run shows both kinds of problem.
  // False is kept for something that is not a regular file and has no contents to read.
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
    problems.push_back(label + ": not executable, so it cannot be started");
  }
  return true;
}

// Recognises the installer by a mark inside its bytes, not by its name or size. A sound mark with
// the wanted fingerprint ends the search with a note; otherwise the message depends on whether a
// sound mark for another install set was met on the way.
void CheckInstaller(DiskCheckReport& report) {
  const std::string label = "install";
  std::string host = FindOnDisk(label);
  if (host.empty()) {
    report.Problems.push_back(label + ": missing");
    return;
  }
  if (!CheckProgramFile(label, host, report.Problems)) return;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(host, bytes, error)) {
    report.Problems.push_back(label + ": " + error);
    return;
  }
  // The mark is the tag, the fingerprint of the install set and its
  // complement; a tag without a sound record behind it is not a mark.
  const uint32_t wanted = InstallSetFingerprint(BuiltInSet);
  bool otherSet = false;
  auto at = bytes.begin();
  const auto tagEnd = std::end(InstallerMarkTag);
  while ((at = std::search(at, bytes.end(), std::begin(InstallerMarkTag), tagEnd)) != bytes.end()) {
    size_t pos = static_cast<size_t>(at - bytes.begin()) + sizeof InstallerMarkTag;
    // Moves one byte past the start of this hit before any of the tests below can continue the
    // loop. Without it the same hit would be found forever.
    ++at;
    if (pos + 8 > bytes.size()) continue;
    // Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678, and the record is sound only
    // if the next four are 87 A9 CB ED, which give 0xEDCBA987, its complement. The cast keeps the
    // shift of the top byte out of the sign bit of an int.
    auto word = [&](size_t p) {
      return bytes[p] | bytes[p + 1] << 8 | bytes[p + 2] << 16 |
             static_cast<uint32_t>(bytes[p + 3]) << 24;
    };
    uint32_t print = word(pos);
    if (word(pos + 4) != ~print) continue;
    if (print == wanted) {
      report.Notes.push_back("install: the installer");
      return;
    }
    // Only remembered, not reported yet, because a later record in the same file may still carry
    // the wanted fingerprint.
    otherSet = true;
  }
  report.Problems.push_back(otherSet ? label + ": an installer built for other files"
                                     : label + ": not the installer");
}

// A member as the installer's expander meets it on its walk.
struct WalkedMember {
  std::string Name;
  uint16_t MethodCode = 0;
  uint16_t ZipMethod = 0;
  // Where the member's header starts in the archive. It identifies the member when it is matched
  // with the tester's results, which a name could not do if it occurs twice.
  uint32_t Offset = 0;
  uint32_t ExpandedSize = 0;  // as the header says
};

// The expander's walk: ARC headers up to the first that is short, lacks its
// marker or has method 0; ZIP local headers up to the first that is not one.
// stop gets the offset where the walk ended and whether that is a proper
// end (the end marker, the central directory or the end of the file).
std::vector<WalkedMember> InstallerWalk(const std::vector<uint8_t>& data, bool zip, uint64_t& stop,
                                        bool& properEnd) {
  std::vector<WalkedMember> members;
  uint64_t pos = 0;
  for (;;) {
    WalkedMember member;
    member.Offset = static_cast<uint32_t>(pos);
    uint64_t next = 0;
    if (zip) {
      MemberInfo info;
      uint32_t dataOffset = 0;
      // The end test has to come before the call: with pos beyond the data, data.size() - pos
      // would wrap to a huge unsigned length.
      if (pos >= data.size() ||
          !ParseZipLocalHeader(data.data() + pos, data.size() - pos, info, dataOffset))
        break;
      member.Name = info.Name.Str();
      member.MethodCode = info.MethodCode;
      member.ZipMethod = info.ZipMethod;
      const uint8_t* h = data.data() + pos;
      // The uncompressed size field of a ZIP local header, stored lowest byte first.
      member.ExpandedSize = h[22] | h[23] << 8 | h[24] << 16 | static_cast<uint32_t>(h[25]) << 24;
      next = pos + dataOffset + info.CompressedSize;
    } else {
      // An end marker is only two bytes, so a file that finishes with one usually fails the length
      // test here. That is no verdict on the archive; properEnd looks at those two bytes again
      // after the loop.
      if (pos + ArcHeaderSize > data.size() || data[pos] != ArcMarker || data[pos + 1] == 0) break;
      ArcHeader header;
      ParseArcHeader(data.data() + pos, header);
      member.Name.assign(header.Name, static_cast<size_t>(ArcNameLength(header)));
      member.MethodCode = header.Method;
      member.ExpandedSize = header.ExpandedSize;
      // The header length is added even when a member has no data, so the walk moves forward with
      // every member.
      next = pos + ArcHeaderSize + header.PackedSize;
    }
    members.push_back(member);
    pos = next;
  }
  stop = pos;
  if (zip) {
    static const uint8_t central[4] = {0x50, 0x4B, 0x01, 0x02};
    static const uint8_t endRecord[4] = {0x50, 0x4B, 0x05, 0x06};
    // Only a ZIP may end simply because the data does. An ARC file has to show its marker followed
    // by a zero method, so one that just stops after its last member has no proper end.
    properEnd = pos >= data.size() ||
                (pos + 4 <= data.size() && (std::memcmp(data.data() + pos, central, 4) == 0 ||
                                            std::memcmp(data.data() + pos, endRecord, 4) == 0));
  } else {
    properEnd = pos + 2 <= data.size() && data[pos] == ArcMarker && data[pos + 1] == 0;
  }
  return members;
}

// The methods the expander decodes: ARC 10 and 11; ZIP shrink (101) and the
// four implode variants. A deflated ZIP member also gets a code of 108, but
// the expander would take it for implode.
bool InstallerExpands(const WalkedMember& m, bool zip) {
  if (!zip) return m.MethodCode == 10 || m.MethodCode == 11;
  if (m.ZipMethod == 1) return m.MethodCode == 101;
  // Both numbers are needed. An imploded member has ZIP method 6 and a code from 106 to 109; a
  // deflated one has ZIP method 8 with code 108, which is inside the range but fails on the
  // method.
  return m.ZipMethod == 6 && m.MethodCode >= 106 && m.MethodCode <= 109;
}

// Fills a TestedMember with just the two method fields so that walked members are worded by the
// same MethodName as tested ones.
std::string Describe(const WalkedMember& m, bool zip) {
  TestedMember named;
  named.MethodCode = m.MethodCode;
  named.ZipMethod = m.ZipMethod;
  return MethodName(named, zip);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The lengths are compared first because std::equal takes its length from a alone and would read
  // past the end of a shorter b. The casts matter too: toupper is undefined for a negative char,
  // which a name byte above 127 can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The tester's findings, one line each; skip holds the offsets of members
// already reported for a method the installer cannot expand.
void AddTestProblems(const std::string& label, const ArchiveTest& test,
                     const std::vector<uint32_t>& skip, std::vector<std::string>& problems) {
  // When the file is no archive at all, this one line replaces everything else the test may hold.
  if (test.Outcome == TestOutcome::NotArchive) {
    problems.push_back(label + ": not an archive" +
                       (test.Reason.empty() ? "" : ": " + test.Reason));
    return;
  }
  for (const ArchiveProblem& p : test.Problems)
    problems.push_back(label + ": at byte " + std::to_string(p.Offset) + ": " + p.Text);
  for (const TestedMember& m : test.Members) {
    // A member with an unsupported method already has its line from CheckArchive, and a second one
    // about the same header would only repeat it.
    if (m.Ok || std::find(skip.begin(), skip.end(), m.HeaderOffset) != skip.end()) continue;
    problems.push_back(label + ": " + m.Name + ": " + m.Problem);
  }
}

// Combines two views of the same bytes. The walk tells which members the installer would reach and
// under what names; the test tells whether they decode. Names, methods and duplicates are judged
// on the walk, and the size on both.
void CheckArchive(DiskCheckReport& report) {
  const std::string label = InstallSet.ArchiveName.Str();
  std::string host = FindOnDisk(label);
  if (host.empty()) {
    report.Problems.push_back(label + ": missing");
    return;
  }
  std::vector<uint8_t> data;
  std::string error;
  // For a folder or other special file the read is not tried, so error stays empty and the message
  // ends after "cannot be read".
  if (!fs::is_regular_file(host) || !ReadWholeFile(host, data, error)) {
    report.Problems.push_back(label + ": cannot be read" + (error.empty() ? "" : ": " + error));
    return;
  }
  // The expander reads four bytes to tell ZIP from ARC and stops the
  // installer with a read error when there are fewer.
  if (data.size() < 4) {
    report.Problems.push_back(label +
                              ": shorter than 4 bytes; the installer stops with a read error");
    return;
  }
  // Only a local header at the very start makes it a ZIP. Anything else is walked as ARC, and if
  // it does not begin with the ARC marker the walk ends at byte 0 with no members.
  static const uint8_t zipSignature[4] = {0x50, 0x4B, 0x03, 0x04};
  const bool zip = std::memcmp(data.data(), zipSignature, 4) == 0;
  uint64_t stop = 0;
  bool properEnd = false;
  std::vector<WalkedMember> walked = InstallerWalk(data, zip, stop, properEnd);
  // Reported without returning, so that the members found before the stop are still checked
  // against the set.
  if (!properEnd) {
    report.Problems.push_back(label + ": no member header at byte " + std::to_string(stop) +
                              "; the installer reads no further");
  }

  ArchiveTest test;
  if (!TestArchiveBytes(data, test, error)) {
    report.Problems.push_back(label + ": " + error);
    return;
  }
  // Header offsets of members refused for their method, passed on as the skip list of
  // AddTestProblems.
  std::vector<uint32_t> reported;
  for (const WalkedMember& m : walked) {
    if (InstallerExpands(m, zip)) continue;
    report.Problems.push_back(label + ": " + m.Name + " is packed with " + Describe(m, zip) +
                              ", which the installer cannot expand");
    reported.push_back(m.Offset);
  }
  AddTestProblems(label, test, reported, report.Problems);

  // The entries are numbered from 1, so index 0 is not read. Planned sizes are in KB and are
  // widened before the multiplication: a plan of 40 gives room for 40960 bytes, and 40961 is
  // reported.
  for (int i = 1; i <= EntryCount; ++i) {
    const std::string name = InstallSet.EntryNames[i].Str();
    const uint64_t room = uint64_t(InstallSet.EntrySizes[i]) * 1024;
    // The expander compares names byte for byte, case included.
    auto first = std::find_if(walked.begin(), walked.end(),
                              [&](const WalkedMember& m) { return m.Name == name; });
    // Still an error if the name is there in other letters; the second search only makes the
    // message more helpful by showing what was found. Nothing is left to measure, so the loop goes
    // on to the next entry.
    if (first == walked.end()) {
      auto other = std::find_if(walked.begin(), walked.end(), [&](const WalkedMember& m) {
        return SameNameIgnoringCase(m.Name, name);
      });
      report.Problems.push_back(
          label + ": " + name + " is missing" +
          (other != walked.end()
               ? " (there is " + other->Name + ", but the installer matches names case and all)"
               : ""));
      continue;
    }
    if (std::count_if(walked.begin(), walked.end(),
                      [&](const WalkedMember& m) { return m.Name == name; }) > 1) {
      report.Problems.push_back(label + ": " + name +
                                " is there more than once; the installer would ask to replace "
                                "the first with the next");
    }
    // Takes the larger of what the header says and what really came out, so a header that
    // understates its member cannot hide an overrun: with 1000 in the header and 50000 bytes
    // decoded, 50000 counts. A member that was not decoded is judged by its header alone.
    uint64_t size = first->ExpandedSize;
    for (const TestedMember& t : test.Members)
      if (t.HeaderOffset == first->Offset && t.Decoded) size = std::max(size, t.OutputSize);
    report.Details.push_back(label + ": " + name + ", " + Describe(*first, zip) + ", " +
                             std::to_string(size) + " bytes of the " +
                             std::to_string(InstallSet.EntrySizes[i]) + " KB planned");
    if (size > room) {
      report.Problems.push_back(
          label + ": " + name + " expands to " + std::to_string(size) + " bytes, more than the " +
          std::to_string(InstallSet.EntrySizes[i]) + " KB the installer plans for it");
    }
  }
  // Counts all walked members, including those whose names are not in the set.
  report.Notes.push_back(label + ": " + std::to_string(walked.size()) + " members, " +
                         (zip ? "ZIP" : "ARC") + ", " + std::to_string(data.size()) + " bytes");
}

// Checks the self-extractor as a program, then as an archive, and then looks for samples that
// would overwrite something once their folders are ignored.
void CheckSamples(DiskCheckReport& report) {
  const std::string label = DiskName(InstallSet.SamplesProgram.View());
  std::string host = FindOnDisk(label);
  if (host.empty()) {
    report.Problems.push_back(label + ": missing");
    return;
  }
  if (!CheckProgramFile(label, host, report.Problems)) return;
  ArchiveTest test;
  std::string error;
  if (!TestArchiveFile(host, test, error)) {
    report.Problems.push_back(label + ": " + error);
    return;
  }
  // A file that is no archive passes this test on purpose, because AddTestProblems has the line
  // for it. Only a real archive without a program in front is turned away here.
  if (test.Outcome != TestOutcome::NotArchive && !test.Sfx) {
    report.Problems.push_back(label + ": an archive without the self-extractor's program");
    return;
  }
  AddTestProblems(label, test, {}, report.Problems);
  // The installer starts the self-extractor without /P, so every sample
  // lands in the destination folder itself, next to the installed files.
  for (size_t i = 0; i < test.Members.size(); ++i) {
    const TestedMember& m = test.Members[i];
    report.Details.push_back(label + ": " + m.Path + m.Name + ", " + MethodName(m, test.Zip) +
                             ", " + std::to_string(m.ExpandedSize) + " bytes");
    // Compares the bare name without m.Path, since the path plays no part in where the sample
    // lands.
    for (int e = 1; e <= EntryCount; ++e) {
      if (SameNameIgnoringCase(m.Name, InstallSet.EntryNames[e].View())) {
        report.Problems.push_back(
            label + ": the sample " + m.Name +
            " has the name of an installed file; QV21U would ask to replace it");
      }
    }
    // Looks only at earlier samples, so each clashing pair is reported once. Three samples of one
    // name give three lines: the second against the first, then the third against both.
    for (size_t k = 0; k < i; ++k) {
      if (SameNameIgnoringCase(m.Name, test.Members[k].Name)) {
        report.Problems.push_back(
            label + ": " + test.Members[k].Path + test.Members[k].Name + " and " + m.Path + m.Name +
            " land in the same file (the installer starts " + label + " without /P)");
      }
    }
  }
  if (test.Outcome != TestOutcome::NotArchive)
    report.Notes.push_back(label + ": " + std::to_string(test.Members.size()) + " samples");
}

// Diskettes of floppyKB: the first holds the installer, the archive and
// every other file of the disk; the samples program goes with them or, as
// the installer's "Insert Disk #2" notice allows, onto a second diskette.
void CheckFloppy(const std::string& folder, long floppyKB, DiskCheckReport& report) {
  // Divides the files of the folder, subfolders included, into two sums: the samples program and
  // everything else. Each sum must fit a diskette by itself, and their total decides whether one
  // is enough.
  const uint64_t room = uint64_t(floppyKB) * 1024;
  const std::string samplesName = DiskName(InstallSet.SamplesProgram.View());
  std::string samplesHost = FindOnDisk(samplesName);
  uint64_t first = 0, samples = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    uint64_t size = it->file_size(ec);
    // Tests whether both paths lead to the same file instead of comparing names, so the spelling
    // on the disk does not matter. If the samples program is missing, samplesHost is empty and
    // every file counts towards the first diskette.
    if (!samplesHost.empty() && fs::equivalent(it->path(), samplesHost, ec))
      samples += size;
    else
      first += size;
  }
  const std::string diskette = std::to_string(floppyKB) + " KB diskette";
  if (first > room) {
    report.Problems.push_back("--floppy " + std::to_string(floppyKB) + ": install, " +
                              InstallSet.ArchiveName.Str() + " and the other files take " +
                              KBText(first) + ", more than a " + diskette);
  }
  if (samples > room) {
    report.Problems.push_back("--floppy " + std::to_string(floppyKB) + ": " + samplesName +
                              " takes " + KBText(samples) + ", more than a " + diskette);
  }
  // With 360 KB diskettes, 300 KB and 50 KB fit one, while 300 KB and 200 KB need two. If either
  // part is too large by itself there is already a problem above and no note is added.
  if (first <= room && samples <= room) {
    report.Notes.push_back(first + samples <= room
                               ? "everything fits one " + diskette
                               : "fits two " + diskette + "s, " + samplesName +
                                     " on the second (the installer asks for disk #2)");
  }
}

}  // namespace

// Clears the report first, so a caller may reuse one. A folder that cannot be mounted ends the
// run, but after that the checks do not depend on each other's outcome, and one call collects the
// problems of all of them. A floppyKB of 0 leaves out the diskette check.
void CheckDisk(const std::string& folder, long floppyKB, DiskCheckReport& report) {
  report = DiskCheckReport{};
  std::string error;
  if (!MountDisk(folder, error)) {
    report.Problems.push_back(error);
    return;
  }
  CheckInstaller(report);
  CheckArchive(report);
  CheckSamples(report);
  if (floppyKB > 0) CheckFloppy(folder, floppyKB, report);
}

// Returns the exit code of the command: 1 if there is any problem, else 0. Problems are printed
// even when quiet, Details only when verbose, and Notes only for a disk without problems, so they
// never stand beside a failure.
int PrintDiskCheck(const std::string& folder, const DiskCheckReport& report, Verbosity verbosity) {
  const bool quiet = verbosity == Verbosity::Quiet;
  if (verbosity == Verbosity::Verbose) {
    for (const std::string& line : report.Details) std::printf("  %s\n", VisibleText(line).c_str());
  }
  for (const std::string& line : report.Problems) std::printf("%s\n", line.c_str());
  if (!report.Problems.empty()) {
    std::printf("%s: %zu problem%s; the disk will not install as it should\n", folder.c_str(),
                report.Problems.size(), report.Problems.size() == 1 ? "" : "s");
    return 1;
  }
  if (!quiet) {
    for (const std::string& line : report.Notes) std::printf("  %s\n", line.c_str());
    std::printf("%s: the disk will install\n", folder.c_str());
  }
  return 0;
}

namespace {

// Put together at run time because the file names come from the install set. The continuation
// lines in the text are indented by 13 blanks to line up with the column that HelpFileColumn
// makes.
std::string CheckHelp() {
  return "usage: arcpack check [OPTION]... DISK\n"
         "\n"
         "Checks a distribution disk folder against the installer's built-in install\n"
         "set before it ships, and reports every problem on a line of its own:\n" +
         HelpFileColumn("install") + "there, executable, and the installer of this install set\n" +
         HelpFileColumn(InstallSet.ArchiveName.View()) +
         "each of the ten files under its name, packed with a method the\n"
         "             installer expands (ARC 10 or 11, ZIP shrink or implode), no\n"
         "             larger than the kilobytes the installer plans for it, and every\n"
         "             member decoding to its size and CRC\n" +
         HelpFileColumn(DiskName(InstallSet.SamplesProgram.View())) +
         "there, executable, a self-extractor whose archive tests clean,\n"
         "             and no sample that would land on another file\n"
         "Names on the disk are found without regard to case, as the installer finds them.\n"
         "\n"
         "  --floppy KB  also check that the files fit diskettes of KB kilobytes: the\n"
         "               installer, the archive and the rest on the first, the samples\n"
         "               program with them or on a second\n"
         "  -q, --quiet    print the problems only\n"
         "  -v, --verbose  also show each file of the set and each sample as found\n"
         "  -h, --help     show this help;  --version  show the version\n"
         "  --             end of the options\n"
         "\n"
         "Exit codes: 0 the disk will install, 1 problems found (or the report\n"
         "cannot be written), 2 usage error.\n";
}

}  // namespace

std::string HelpFileColumn(std::string_view name) {
  std::string column = "  " + std::string(name);
  // Two blanks and "install" make 9 characters, padded to 13. A name of 11 or more characters
  // leaves no blank before the text, so the description starts on the next line, indented by 13.
  if (column.size() < 13)
    column.resize(13, ' ');
  else
    column += "\n" + std::string(13, ' ');
  return column;
}

int CheckCommand(int argc, char** argv) {
  static const option longOptions[] = {
      {"floppy", required_argument, nullptr, 'f'},      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},           {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, VersionOption}, {nullptr, 0, nullptr, 0}};
  long floppyKB = 0;
  Verbosity verbosity = Verbosity::Normal;
  // Kept in a variable because the loop passes its c_str(), which has to stay valid through every
  // call.
  const std::string help = CheckHelp();
  // Turns off getopt's own messages, leaving the wording to this program. Setting optind to 0
  // makes glibc start its scan afresh, whatever was parsed before.
  opterr = 0;
  optind = 0;
  // The leading colon in the option string makes getopt return ':' for a missing argument,
  // distinct from the '?' of an unknown option.
  for (int c; (c = getopt_long(argc, argv, ":hqv", longOptions, nullptr)) != -1;) {
    int exitCode = 0;
    switch (CommonOption(c, "check", help.c_str(), argv, verbosity, exitCode)) {
      case OptionStep::Exit:
        return exitCode;
      case OptionStep::Handled:
        // Goes on with the for loop, past the size parsing below, where optarg would be null for
        // an option without an argument.
        continue;
      case OptionStep::Other:
        break;
    }
    char* end = nullptr;
    // The tests below refuse an empty argument, trailing text as in "360K", and anything outside 1
    // to 1048576. A number too large for a long is clamped by strtol and falls to the upper limit.
    // If the option is repeated, the last size counts.
    floppyKB = std::strtol(optarg, &end, 10);  // 'f', the only other option
    if (*optarg == '\0' || *end != '\0' || floppyKB <= 0 || floppyKB > 1 << 20)
      return Refuse("check", "--floppy takes a size in KB, such as 360 or 1440");
  }
  // After the loop optind is the index of the first argument that is not an option, so the
  // difference is the number of folders given.
  if (argc - optind != 1) return Refuse("check", "give one disk folder");
  DiskCheckReport report;
  CheckDisk(argv[optind], floppyKB, report);
  return PrintDiskCheck(argv[optind], report, verbosity);
}
