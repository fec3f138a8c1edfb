// arcpack zip: ZIP archives of shrunk and imploded members that the kit's
// expander and other unzip tools read.
#include "arcpack/zip_writer.h"

#include <getopt.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/encoders.h"
#include "arcpack/input_files.h"
#include "arcpack/pack_pipeline.h"
#include "arcpack/progress.h"
#include "arcpack/safe_write.h"
#include "expand/crc.h"

namespace {

// Packs members into a ZIP archive and runs the zip command on top of that. WriteZipArchive splits
// a member into one or two packing tasks and hands them to RunInOrder; pack fills the member's
// MemberWork through PackPart, and write, at the member's last task, picks the result to keep,
// sends local header and data to the sink and adds an entry to the central directory held in
// memory. That directory and the end record go out last, once the offsets are known. ZipCommand
// turns the arguments into ZipMemberSpecs, checks them, and then streams the archive through
// WriteStreamAtomically.
constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint16_t VersionNeeded = 10;
constexpr uint16_t MethodShrink = 1;
constexpr uint16_t MethodImplode = 6;
// The two flag bits add up: an imploded member with the 8 KB window and a literal tree carries 2 |
// 4 = 6.
constexpr uint16_t FlagBigWindow = 2;
constexpr uint16_t FlagLiteralTree = 4;
constexpr uint32_t ArchiveAttribute = 0x20;
// The end record counts members in 16 bits, so 65,535 is the most it can state.
constexpr size_t MaxMembers = 0xFFFF;
// The largest member the writer makes: sizes stay below 2^31, as many
// readers of the format take them as signed.
constexpr uint64_t ZipMemberLimit = 0x7FFFFFFF;

// Appends the low 16 bits, low byte first, whatever the machine's byte order: 0x1234 becomes 34
// 12. Higher bits are dropped without notice, so callers must keep values in range.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so LocalSignature comes out as the bytes 50 4B 03 04.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The fields that the local and the central header share, from "version
// needed" to the extra field length.
void PutCommonFields(std::vector<uint8_t>& out, const ZipMemberSpec& m, const ZipPackedMember& p,
                     uint32_t crc) {
  // These fields take 7 * 2 + 3 * 4 = 26 bytes; with the signature that makes the 30 that
  // WriteZipArchive counts for a local header, so the two must change together.
  Put16(out, VersionNeeded);
  Put16(out, p.Flags);
  Put16(out, p.Method);
  Put16(out, m.Time);
  Put16(out, m.Date);
  Put32(out, crc);
  // Both sizes can stand in the local header because a member is fully packed before its header is
  // written; no data descriptor has to follow the data.
  Put32(out, p.PackedSize);
  Put32(out, p.ExpandedSize);
  Put16(out, static_cast<uint32_t>(m.Name.size()));
  Put16(out, 0);
}

// A member under way: its bytes, and what shrink (0) and implode (1) made.
struct MemberWork {
  MemberInput Input;
  // Atomic, as the packing task stores here while the waiting callback reads. It also makes
  // MemberWork impossible to copy or move.
  std::atomic<uint32_t> Reached[2] = {};  // how far each task has come, for the progress line
  uint32_t Crc = 0;
  // Indexed by part; the entry of a part that the member's packing leaves out stays empty.
  std::vector<uint8_t> Packed[2];
  uint16_t ImplodeFlags = 0;
};

// A member's parts are the PartCount numbers from FirstPart on: Smallest has 0 and 1, Shrink only
// 0, Implode only 1. Task lists and progress slots both rest on this.
int FirstPart(const ZipMemberSpec& m) {
  return m.Packing == ZipPacking::Implode ? 1 : 0;
}
int PartCount(const ZipMemberSpec& m) {
  return m.Packing == ZipPacking::Smallest ? 2 : 1;
}

// Shrink (part 0) or the best allowed implode variant (part 1), which run
// side by side.
void PackPart(const ZipMemberSpec& m, MemberWork& work, int part, bool first) {
  // Both tasks of a Smallest member load the same Input, and with one thread pack has loaded it
  // already, so the load has to stand repeated calls.
  LoadMemberInput(work.Input, m.Source, m.Data);
  // The part is left unpacked here; write reports Input.Error when the member's turn comes.
  if (!work.Input.Ok) return;
  const uint8_t* data = work.Input.Data;
  size_t size = work.Input.Size;
  // Only the member's first task stores Crc, so two tasks side by side do not write the same
  // field. The register starts as all ones and is inverted at the end, as ZIP's CRC-32 asks. Above
  // the limit the 32-bit cast could cut the size, and write refuses such a member anyway.
  if (first && size <= ZipMemberLimit)
    work.Crc = ~Crc32Zip(data, static_cast<uint32_t>(size), 0xFFFFFFFFu);
  // Slots count from 0 within the member: for Implode, part 1 becomes slot 1 - 1 = 0 of 1.
  ProgressShare whole = ProgressEnter(part - FirstPart(m), PartCount(m));
  if (part == 0) {
    work.Packed[0] = ShrinkEncode(data, size);
  } else {
    bool big = false, literal = false;
    work.Packed[1] = ImplodeEncodeBest(data, size, m.Window, m.Trees, big, literal);
    work.ImplodeFlags =
        static_cast<uint16_t>((big ? FlagBigWindow : 0) | (literal ? FlagLiteralTree : 0));
  }
  ProgressLeave(whole);
}

}  // namespace

bool WriteZipArchive(const std::vector<ZipMemberSpec>& members, const ZipSink& put,
                     std::vector<ZipPackedMember>* packedOut, std::string& error,
                     unsigned threads) {
  // One entry per task, with a member's parts next to each other: a Smallest member followed by an
  // Implode one gives taskMember 0, 0, 1 and taskPart 0, 1, 1. isLast depends on that adjacency.
  std::vector<size_t> taskMember;
  std::vector<int> taskPart;
  for (size_t k = 0; k < members.size(); ++k) {
    for (int i = 0; i < PartCount(members[k]); ++i) {
      taskMember.push_back(k);
      taskPart.push_back(FirstPart(members[k]) + i);
    }
  }
  std::vector<uint64_t> weights;  // a member's bytes count on its first task
  for (size_t task = 0; task < taskMember.size(); ++task) {
    const ZipMemberSpec& m = members[taskMember[task]];
    // Two Smallest members of 100 and 50 bytes weigh 100, 0, 50, 0, so input that two tasks share
    // is not counted twice.
    weights.push_back(taskPart[task] == FirstPart(m) ? SourceSize(m.Source, m.Data.size()) : 0);
  }
  std::vector<size_t> heavy = HeavyItems(weights);
  // Sized once and never grown: tasks hold references into it, and ProgressReportInto is given the
  // address of a Reached slot.
  std::vector<MemberWork> work(members.size());
  std::vector<ZipPackedMember> packed(members.size());
  std::vector<uint8_t> central, head;
  uint64_t written = 0;
  const bool inOrder = threads <= 1;  // the calling thread packs: its progress shows
  auto isFirst = [&](size_t task) {
    return taskPart[task] == FirstPart(members[taskMember[task]]);
  };
  auto isLast = [&](size_t task) {
    return task + 1 == taskMember.size() || taskMember[task + 1] != taskMember[task];
  };
  auto pack = [&](size_t task) {
    const ZipMemberSpec& m = members[taskMember[task]];
    MemberWork& w = work[taskMember[task]];
    // With one thread the packing reports straight to the progress line, so the member has to be
    // begun before PackPart enters its slot. Loading first gives ProgressBegin the size actually
    // read.
    if (inOrder && isFirst(task)) {
      LoadMemberInput(w.Input, m.Source, m.Data);
      ProgressBegin(m.Name, w.Input.Size);
    }
    int part = taskPart[task] - FirstPart(m);
    if (!inOrder) ProgressReportInto(&w.Reached[part]);
    PackPart(m, w, taskPart[task], isFirst(task));
    if (!inOrder) ProgressReportInto(nullptr);
  };
  size_t shown = SIZE_MAX;  // the member on the progress line
  auto waiting = [&](size_t task) {
    size_t k = taskMember[task];
    const ZipMemberSpec& m = members[k];
    // The line is begun again only when the member changes. SIZE_MAX matches no member, so the
    // first call begins one.
    if (shown != k) ProgressBegin(m.Name, SourceSize(m.Source, m.Data.size()));
    shown = k;
    double reached = 0;
    for (int part = 0; part < PartCount(m); ++part)
      reached += ProgressSlotShare(work[k].Reached[part], part, PartCount(m));
    ProgressShow(reached);
  };
  auto write = [&](size_t task) {
    // A member is written once all its parts are there to compare; an earlier task just lets the
    // run go on.
    if (!isLast(task)) return true;
    size_t k = taskMember[task];
    const ZipMemberSpec& m = members[k];
    MemberWork& w = work[k];
    // A member that was finished before waiting showed it has no line yet, so it is begun here for
    // ProgressEnd to close.
    if (!inOrder && shown != k) ProgressBegin(m.Name, 0);
    ProgressEnd();
    if (!w.Input.Ok) {
      error = w.Input.Error;
      return false;
    }
    // ZipCommand has checked the size before, but a Source file may have grown since.
    if (w.Input.Size > ZipMemberLimit) {
      error = TooLargeText(m.Source, w.Input.Size, ZipMemberLimit, "a ZIP member");
      return false;
    }
    // Shrink is kept unless implode is smaller.
    int part = m.Packing == ZipPacking::Shrink || (m.Packing == ZipPacking::Smallest &&
                                                   w.Packed[0].size() <= w.Packed[1].size())
                   ? 0
                   : 1;
    // A tie goes to shrink: 500 bytes against 500 keep shrink, 500 against 499 take implode.
    // Packing is tested first because an Implode member's Packed[0] is empty and would otherwise
    // win on size.
    const std::vector<uint8_t>& data = w.Packed[part];
    ZipPackedMember& p = packed[k];
    p.Method = part == 0 ? MethodShrink : MethodImplode;
    p.Flags = part == 0 ? 0 : w.ImplodeFlags;
    p.PackedSize = static_cast<uint32_t>(data.size());
    p.ExpandedSize = static_cast<uint32_t>(w.Input.Size);
    // 30 is the local header without its name. The sum is made in 64 bits and before anything is
    // sent, so the casts to 32 bits for offset and packed size lose nothing in what is written.
    if (written + 30 + m.Name.size() + data.size() > 0xFFFFFFFFu) {
      error = "the archive would pass 4 GB";
      return false;
    }
    // The start of this member's local header, taken before written moves past it; the central
    // entry points here.
    uint32_t offset = static_cast<uint32_t>(written);
    head.clear();
    Put32(head, LocalSignature);
    PutCommonFields(head, m, p, w.Crc);
    head.insert(head.end(), m.Name.begin(), m.Name.end());
    Put32(central, CentralSignature);
    Put16(central, VersionNeeded);  // made by: MS-DOS, 1.0
    PutCommonFields(central, m, p, w.Crc);
    Put16(central, 0);  // comment length
    Put16(central, 0);  // disk number start
    Put16(central, 0);  // internal attributes
    Put32(central, ArchiveAttribute);
    Put32(central, offset);
    central.insert(central.end(), m.Name.begin(), m.Name.end());
    // head already includes the name, so it is not added again.
    written += head.size() + data.size();
    bool ok = put(head.data(), head.size()) && put(data.data(), data.size());
    FreeMemberInput(w.Input);
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity, and
    // packed data would pile up over the whole archive.
    for (std::vector<uint8_t>& d : w.Packed) std::vector<uint8_t>().swap(d);
    return ok;
  };
  if (!RunInOrder(taskMember.size(), threads, PackAhead(threads), pack, write, waiting, &weights,
                  PackBudget, &heavy))
    return false;
  // 22 is the end record without a comment. The directory's own offset and size are 32-bit fields
  // too.
  if (written + central.size() + 22 > 0xFFFFFFFFu) {
    error = "the archive would pass 4 GB";
    return false;
  }
  uint32_t centralOffset = static_cast<uint32_t>(written);
  std::vector<uint8_t> end;
  Put32(end, EndSignature);
  Put16(end, 0);  // this disk
  Put16(end, 0);  // disk with the central directory
  // Entries on this disk, then in all; the same number, as there is one disk. It must fit 16 bits,
  // which ZipCommand ensures with MaxMembers.
  Put16(end, static_cast<uint32_t>(members.size()));
  Put16(end, static_cast<uint32_t>(members.size()));
  Put32(end, static_cast<uint32_t>(central.size()));
  Put32(end, centralOffset);
  Put16(end, 0);  // comment length
  // Reached only when all members are written, so the caller's vector either matches members index
  // by index or is left untouched.
  if (packedOut) *packedOut = packed;
  return put(central.data(), central.size()) && put(end.data(), end.size());
}

std::vector<uint8_t> BuildZipArchive(const std::vector<ZipMemberSpec>& members,
                                     std::vector<ZipPackedMember>* packed) {
  std::vector<uint8_t> out;
  std::string error;
  WriteZipArchive(
      members,
      [&](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
      },
      packed, error, PackThreads());
  return out;
}

namespace {

const char* const ZipHelp =
    "usage: arcpack zip [OPTION]... ARCHIVE FILE...\n"
    "\n"
    "Writes a ZIP archive with one member per file, named by its base name in\n"
    "upper case (it must be a DOS 8.3 name), dated with the file's time. A FILE\n"
    "may be a wildcard that arcpack matches itself (quoted: 'DOCS/*.TXT').\n"
    "\n"
    "  -m, --method auto     shrink or implode, whichever is smaller (default)\n"
    "  -m, --method shrink   ZIP method 1 (LZW)\n"
    "  -m, --method implode  ZIP method 6\n"
    "  -d, --dictionary 4k|8k  implode with a 4 KB or an 8 KB dictionary\n"
    "                        (default: the better)\n"
    "  -t, --trees 2|3       implode with two trees or three (with a literal tree;\n"
    "                        default: the better)\n"
    "  -r, --recursive       a FILE that is a folder adds every file below it\n"
    "  -p, --paths           keep each file's relative folders in its member name\n"
    "                        (DOCS/A.TXT); below a folder given with -r by its\n"
    "                        absolute path, the folders below it\n"
    "  -@, --names-from LIST  also the files named in the file LIST, one a line\n"
    "                        (- reads the names from standard input)\n"
    "  -q, --quiet           print problems only\n"
    "  -v, --verbose         also tell where each member comes from and what it saves\n"
    "  -h, --help            show this help;  --version  show the version\n"
    "  --                    end of the options: every argument after it is a FILE\n"
    "\n"
    "A member holds at most 2,147,483,647 bytes, and a name with its folders at\n"
    "most 80 characters. An ARCHIVE of - is standard output (never a terminal);\n"
    "the member lines go to standard error then. ARCHIVE must not be one of the\n"
    "inputs (a folder or a wildcard passes over it), and no two files may give\n"
    "the same member. It is replaced only once the new archive is written and\n"
    "tests good.\n"
    "Exit codes: 0 written, 1 failure (ARCHIVE unchanged), 2 usage error.\n";

// The kit's ZIP reader keeps a member name of up to 80 characters.
constexpr size_t ZipNameLimit = 80;

bool ParseOption(int opt, const char* value, ZipMemberSpec& spec) {
  std::string v = value ? value : "";
  if (opt == 'm') {
    // The comma operator stores the choice, then yields true. A value that matches nothing reaches
    // the false at the end, and ZipCommand words the message by the option letter.
    if (v == "auto") return spec.Packing = ZipPacking::Smallest, true;
    if (v == "shrink") return spec.Packing = ZipPacking::Shrink, true;
    if (v == "implode") return spec.Packing = ZipPacking::Implode, true;
  } else if (opt == 'd') {
    if (v == "4k" || v == "4K") return spec.Window = 4, true;
    if (v == "8k" || v == "8K") return spec.Window = 8, true;
  } else if (opt == 't') {
    if (v == "2" || v == "3") return spec.Trees = v[0] - '0', true;
  }
  return false;
}

// "DOCS\SUB\" and "A.TXT" give the member name "DOCS/SUB/A.TXT".
std::string ZipName(const std::string& folder, const std::string& name) {
  std::string out = folder + name;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace

int ZipCommand(int argc, char** argv) {
  static const option longOptions[] = {{"method", required_argument, nullptr, 'm'},
                                       {"dictionary", required_argument, nullptr, 'd'},
                                       {"trees", required_argument, nullptr, 't'},
                                       {"recursive", no_argument, nullptr, 'r'},
                                       {"paths", no_argument, nullptr, 'p'},
                                       {"names-from", required_argument, nullptr, '@'},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  ZipMemberSpec options;
  Verbosity verbosity = Verbosity::Normal;
  InputWalk walk;
  bool usePaths = false;
  std::string archivePath;
  bool haveArchive = false;
  std::vector<NamedInput> given;
  // The first operand names the archive, the others what goes into it.
  auto operand = [&](const char* name) {
    if (haveArchive) return given.push_back({name, false});
    archivePath = name;
    haveArchive = true;
  };
  opterr = 0;
  // Zero makes GNU getopt start afresh, whatever was scanned earlier in the process.
  optind = 0;
  // Operands in order ("-" first), so that names read with -@ stand where
  // the option stood.
  for (int c; (c = getopt_long(argc, argv, "-:m:d:t:rp@:qvh", longOptions, nullptr)) != -1;) {
    int exitCode = 0;
    switch (CommonOption(c, "zip", ZipHelp, argv, verbosity, exitCode)) {
      case OptionStep::Exit:
        return exitCode;
      case OptionStep::Handled:
        continue;
      case OptionStep::Other:
        break;
    }
    // With "-" first in the option string, getopt returns each operand as option code 1.
    if (c == 1) {
      operand(optarg);
    } else if (c == '@') {
      given.push_back({optarg, true});
    } else if (c == 'r') {
      walk.Recursive = true;
    } else if (c == 'p') {
      usePaths = true;
    } else if (!ParseOption(c, optarg, options)) {
      return Refuse("zip", c == 'm'   ? "-m takes shrink, implode or auto"
                           : c == 'd' ? "-d takes 4k or 8k"
                                      : "-t takes 2 or 3");
    }
  }
  for (; optind < argc; ++optind) operand(argv[optind]);  // the ones after --
  if (!haveArchive) return Refuse("zip", "give the archive and the files to pack");
  if (given.empty()) return Refuse("zip", "give the files to pack after " + archivePath);
  // Tested after the loop, so the order of -m, -d and -t does not matter.
  if (options.Packing == ZipPacking::Shrink && (options.Window || options.Trees)) {
    return Refuse("zip", "-d and -t choose an implode variant; they do not go with -m shrink");
  }
  if (options.Packing == ZipPacking::Smallest && (options.Window || options.Trees)) {
    options.Packing = ZipPacking::Implode;  // a chosen variant asks for implode
  }
  std::vector<InputFile> found;
  if (int exitCode = 0; !GatherPackInputs("zip", archivePath, given, walk, found, exitCode))
    return exitCode;
  const bool toStdout = IsStandardOutput(archivePath);
  FILE* report = toStdout ? stderr : stdout;
  std::string error;
  if (found.size() > MaxMembers) return Fail("zip", "too many files");
  std::vector<std::string> files;
  for (const InputFile& file : found) files.push_back(file.Path);
  // Name lists join the paths for this one check, so that the archive cannot replace a list it is
  // made from. Standard input has no path to compare.
  for (const NamedInput& input : given)
    if (input.IsList && input.Name != "-") files.push_back(input.Name);
  if (!OutputIsNoInput(archivePath, files, error)) return Refuse("zip", error);
  // Drops the lists again: from here on files[k] belongs to members[k].
  files.resize(found.size());
  std::vector<ZipMemberSpec> members;
  std::vector<std::string> keys;
  for (const InputFile& file : found) {
    ZipMemberSpec member = options;
    std::string name, folder;
    if (!MemberNameAndFolder(file.Stored, usePaths, name, folder, error) ||
        !FitsMember(file.Path, ZipMemberLimit, "a ZIP member", error))
      return Fail("zip", error);
    member.Name = ZipName(folder, name);
    if (member.Name.size() > ZipNameLimit)
      return Fail("zip", "the member name " + member.Name + " is longer than 80 characters");
    // Stops on an unreadable file before any packing starts.
    if (!CanRead(file.Path, error)) return Fail("zip", error);
    member.Source = file.Path;  // read when it is packed
    FileDosTime(file.Path, member.Date, member.Time);
    // The key includes the folders: with -p, DOCS/A.TXT and SUB/A.TXT differ, while without it
    // both are A.TXT and clash.
    keys.push_back(member.Name);
    members.push_back(std::move(member));
  }
  if (!NoRepeatedInputs(files, keys, error)) return Refuse("zip", error);
  std::vector<ZipPackedMember> packed;
  uint64_t archiveSize = 0;
  AtomicWriteOptions write;
  write.Check = CheckWrittenArchive;
  auto produce = [&](OutputStream& out, std::string& failure) {
    ProgressEnable(verbosity != Verbosity::Quiet, "packing", members.size());
    bool ok = WriteZipArchive(
        members, [&](const uint8_t* data, size_t size) { return OutputPut(out, data, size); },
        &packed, failure, PackThreads());
    // Runs after a failure too, so the progress line is off before an error is printed.
    ProgressEnable(false);
    archiveSize = out.Size;
    return ok;
  };
  if (!WriteStreamAtomically(archivePath, produce, error, write)) return Fail("zip", error);
  if (verbosity == Verbosity::Quiet) return 0;
  for (size_t k = 0; k < members.size(); ++k) {
    const ZipPackedMember& p = packed[k];
    std::fprintf(report, "  %-12s %-12s %9u -> %9u", members[k].Name.c_str(),
                 ZipMethodName(p.Method, p.Flags).c_str(), p.ExpandedSize, p.PackedSize);
    if (verbosity == Verbosity::Verbose) {
      std::fprintf(report, "  %3d%% saved, from %s", SavedPercent(p.ExpandedSize, p.PackedSize),
                   files[k].c_str());
    }
    std::fputc('\n', report);
  }
  std::fprintf(report, "%s: %s, %zu bytes\n", toStdout ? "standard output" : archivePath.c_str(),
               Members(members.size()).c_str(), static_cast<size_t>(archiveSize));
  return 0;
}
