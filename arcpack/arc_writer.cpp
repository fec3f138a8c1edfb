/*
 * Packs members into an ARC archive and runs the create command on top of that. Operands become
 * member specs with a packing choice, and the specs become tasks that load the input and encode
 * it. A writer takes the finished members in order, picks the encoding and passes header and data
 * to a byte sink; the end marker and the extended records follow once the members are out. Tasks
 * and writer share one work entry per member, whose buffers the writer frees after the data has
 * gone to the sink.
 */
#include "arcpack/arc_writer.h"

#include <getopt.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "arcpack/archive_test.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/encoders.h"
#include "arcpack/input_files.h"
#include "arcpack/pack_pipeline.h"
#include "arcpack/progress.h"
#include "arcpack/safe_write.h"
#include "expand/arc_format.h"
#include "expand/crc.h"

namespace {

// Appends one extended record: a head with type, member number and data length, then the data.
// Number 0 stands for the archive as a whole.
void AppendExt(std::vector<uint8_t>& out, uint8_t type, uint16_t member,
               const std::vector<uint8_t>& data) {
  ArcExtRecord record{ArcExtMarker, type, member, static_cast<uint32_t>(data.size())};
  uint8_t raw[ArcExtHeadSize];
  FormatArcExtRecord(record, raw);
  out.insert(out.end(), raw, raw + ArcExtHeadSize);
  out.insert(out.end(), data.begin(), data.end());
}

// A member under way: its bytes, and what each of its encoders made.
struct MemberWork {
  MemberInput Input;
  std::atomic<uint32_t> Reached[2] = {};  // how far each task has come, for the progress line
  uint16_t Crc = 0;
  std::vector<uint8_t> Packed[2];  // lzw-rle and tree-lz for auto, else the one method
  bool LzwGaveUp = false;          // lzw-rle stopped once it could not be smaller
};

bool TriesBoth(ArcPacking packing) {
  return packing == ArcPacking::Smallest || packing == ArcPacking::SmallestStored;
}

// Task `part` of `parts` of a member: the single method asked for, or for
// auto either the lzw-rle (0) and the tree-lz (1) encoding side by side, or
// in one task tree-lz and then lzw-rle, given up as soon as it would be
// larger (the choice is the same; less work when the threads have members
// enough to keep busy).
void PackPart(const ArcMemberSpec& member, MemberWork& work, int part, int parts) {
  // Both tasks of a split member make this call on the same Input, and with one thread pack has
  // made it before. It therefore has to stand being repeated, also from two threads at once.
  LoadMemberInput(work.Input, member.Source, member.Data);
  if (!work.Input.Ok) return;
  const uint8_t* data = work.Input.Data;
  size_t size = work.Input.Size;
  // The CRC covers the unpacked bytes and is set by part 0 alone, so two tasks do not both write
  // it. Above the limit it is left out, as write refuses such a member.
  if (part == 0 && size <= ArcMemberLimit)
    work.Crc = Crc16Arc(data, static_cast<uint32_t>(size), 0);
  switch (member.Packing) {
    case ArcPacking::Stored:
      return;
    case ArcPacking::LzwRle:
      work.Packed[0] = LzwRleEncode(data, size);
      return;
    case ArcPacking::TreeLz:
      work.Packed[0] = TreeLzEncode(data, size);
      return;
    default:
      break;
  }
  // In a split member part is also the index of the result: 0 for lzw-rle, 1 for tree-lz. Choose
  // depends on these places.
  if (parts == 2) {
    ProgressShare whole = ProgressEnter(part, 2);
    work.Packed[part] = part == 0 ? LzwRleEncode(data, size) : TreeLzEncode(data, size);
    ProgressLeave(whole);
    return;
  }
  ProgressShare whole = ProgressEnter(0, 4);  // tree-lz takes about three times longer
  work.Packed[1] = TreeLzEncode(data, size);
  ProgressLeave(whole);
  ProgressEnter(3, 4);
  // The tree-lz size is the bound, so tree-lz has to run first. A tie must still count as fitting:
  // Choose gives equal sizes to lzw-rle, and with a stricter bound the archive would depend on how
  // the tasks were split.
  work.LzwGaveUp = !LzwRleEncodeWithin(data, size, work.Packed[1].size(), work.Packed[0]);
  ProgressLeave(whole);
}

// The method chosen and its data (stored: the input itself).
uint8_t Choose(const ArcMemberSpec& member, MemberWork& work, const uint8_t*& data, size_t& size) {
  // Points to the winning buffer, null for stored. The data pointer handed back leads into work,
  // so it holds until write frees the buffers there.
  std::vector<uint8_t>* best = &work.Packed[0];
  uint8_t method = 0;
  switch (member.Packing) {
    case ArcPacking::Stored:
      best = nullptr, method = 2;
      break;
    case ArcPacking::LzwRle:
      method = 10;
      break;
    case ArcPacking::TreeLz:
      method = 11;
      break;
    default:
      method = 10;
      // lzw-rle wins a tie: 500 against 500 gives method 10, while lzw-rle 500 against tree-lz 499
      // gives method 11. Once lzw-rle gave up, the size of its buffer is not compared.
      if (work.LzwGaveUp || work.Packed[1].size() < best->size())
        best = &work.Packed[1], method = 11;
      // Stored has to be strictly smaller than the better encoding. With 100 input bytes, lzw-rle
      // 120 and tree-lz 110, best is tree-lz by now and 100 < 110 picks method 2.
      if (member.Packing == ArcPacking::SmallestStored && work.Input.Size < best->size())
        best = nullptr, method = 2;
  }
  data = best ? best->data() : work.Input.Data;
  size = best ? best->size() : work.Input.Size;
  return method;
}

}  // namespace

// Cuts the members into tasks, has RunInOrder pack them and write them out, then adds the end
// marker and the extended records in one last piece. Splitting changes where the encoders run, not
// what Choose picks. After a false return the sink may already hold part of an archive, which its
// owner has to discard.
bool WriteArcArchive(const std::vector<ArcMemberSpec>& members,
                     const std::vector<uint8_t>& archiveComment, const ArcSink& put,
                     std::vector<ArcPackedMember>* packed, std::string& error, unsigned threads) {
  // Tasks in member order: one a member, or two for auto (its encoders side
  // by side) when there are too few members to keep the threads busy.
  const bool sideBySide = members.size() < 2 * static_cast<size_t>(threads);
  // With 4 threads, 7 members are below the limit of 8, so auto members split in two; with 8
  // members each has one task. Other packings stay at one task in both cases.
  auto parts = [&](const ArcMemberSpec& m) { return sideBySide && TriesBoth(m.Packing) ? 2 : 1; };
  // Two parallel lists describe the tasks. A split auto member followed by a stored one gives
  // taskMember 0, 0, 1 and taskPart 0, 1, 0.
  std::vector<size_t> taskMember;
  std::vector<int> taskPart;
  for (size_t k = 0; k < members.size(); ++k) {
    for (int part = 0; part < parts(members[k]); ++part) {
      taskMember.push_back(k);
      taskPart.push_back(part);
    }
  }
  std::vector<uint64_t> weights;  // a member's bytes count on its first task
  for (size_t task = 0; task < taskMember.size(); ++task) {
    const ArcMemberSpec& m = members[taskMember[task]];
    weights.push_back(taskPart[task] == 0 ? SourceSize(m.Source, m.Data.size()) : 0);
  }
  std::vector<size_t> heavy = HeavyItems(weights);
  // Made at full length and not resized: the atomics in MemberWork cannot be moved, and the tasks
  // hold references into the vector.
  std::vector<MemberWork> work(members.size());
  const bool inOrder = threads <= 1;  // the calling thread packs: its progress shows
  auto isLast = [&](size_t task) {
    return task + 1 == taskMember.size() || taskMember[task + 1] != taskMember[task];
  };
  auto pack = [&](size_t task) {
    const ArcMemberSpec& member = members[taskMember[task]];
    MemberWork& w = work[taskMember[task]];
    // With one thread the input is loaded here, ahead of PackPart, so that the progress line
    // starts with the size really read before an encoder runs.
    if (inOrder && taskPart[task] == 0) {
      LoadMemberInput(w.Input, member.Source, member.Data);
      ProgressBegin(member.Name, w.Input.Size);
    }
    // Points the progress reports at this task's own slot. That is undone after PackPart, so that
    // later work does not report into the slot of a finished task.
    if (!inOrder) ProgressReportInto(&w.Reached[taskPart[task]]);
    PackPart(member, w, taskPart[task], parts(member));
    if (!inOrder) ProgressReportInto(nullptr);
  };
  size_t shown = SIZE_MAX;  // the member on the progress line
  auto waiting = [&](size_t task) {
    size_t k = taskMember[task];
    const ArcMemberSpec& member = members[k];
    if (shown != k) ProgressBegin(member.Name, SourceSize(member.Source, member.Data.size()));
    shown = k;
    double reached = 0;
    for (int part = 0; part < parts(member); ++part)
      reached += ProgressSlotShare(work[k].Reached[part], part, parts(member));
    ProgressShow(reached);
  };
  auto write = [&](size_t task) {
    // The last task of a member puts it out, since Choose needs the results of both. This rests on
    // write being called in task order, after those tasks are packed.
    if (!isLast(task)) return true;
    const ArcMemberSpec& member = members[taskMember[task]];
    MemberWork& w = work[taskMember[task]];
    // A member that was ready before the writer had to wait for it has not been on the progress
    // line, so it is begun here to match ProgressEnd.
    if (!inOrder && shown != taskMember[task]) ProgressBegin(member.Name, 0);
    ProgressEnd();
    if (!w.Input.Ok) {
      error = w.Input.Error;
      return false;
    }
    // The file may have grown since it was measured.
    if (w.Input.Size > ArcMemberLimit) {
      error = TooLargeText(member.Source, w.Input.Size, ArcMemberLimit, "an ARC member");
      return false;
    }
    const uint8_t* data;
    size_t size;
    uint8_t method = Choose(member, w, data, size);
    ArcHeader header;
    header.Marker = ArcMarker;
    header.Method = method;
    std::strncpy(header.Name, member.Name.c_str(), ArcNameField - 1);
    header.PackedSize = static_cast<uint32_t>(size);
    header.Date = member.Date;
    header.Time = member.Time;
    header.Crc = w.Crc;
    header.ExpandedSize = static_cast<uint32_t>(w.Input.Size);
    uint8_t raw[ArcHeaderSize];
    FormatArcHeader(header, raw);
    if (packed) packed->push_back({method, header.PackedSize, header.ExpandedSize});
    // A sink that refuses the header gets no data. The data may lie in Input or in Packed, so both
    // are freed after this line.
    bool ok = put(raw, ArcHeaderSize) && put(data, size);
    FreeMemberInput(w.Input);
    // Swapping with an empty vector gives the memory back at once, where clear would keep the
    // capacity until the whole archive is done.
    for (std::vector<uint8_t>& p : w.Packed) std::vector<uint8_t>().swap(p);
    return ok;
  };
  bool ok = RunInOrder(taskMember.size(), threads, PackAhead(threads), pack, write, waiting,
                       &weights, PackBudget, &heavy);
  LzwRleRelease();  // with one thread, the calling thread packed
  TreeLzRelease();
  if (!ok) return false;

  // The end marker is a header of two bytes, the marker and method 0. Without extended records the
  // archive ends right behind it.
  std::vector<uint8_t> out{ArcMarker, 0};
  bool anyExt = !archiveComment.empty();
  for (const ArcMemberSpec& member : members)
    anyExt = anyExt || !member.Path.empty() || !member.Comment.empty();
  if (anyExt) {
    if (!archiveComment.empty()) AppendExt(out, ArcExtComment, 0, archiveComment);
    for (size_t i = 0; i < members.size(); ++i) {
      // Record numbers start at 1, because 0 marks the archive comment: members[0] is number 1.
      uint16_t number = static_cast<uint16_t>(i + 1);
      if (!members[i].Comment.empty()) AppendExt(out, ArcExtComment, number, members[i].Comment);
      if (!members[i].Path.empty()) {
        AppendExt(out, ArcExtPath, number,
                  std::vector<uint8_t>(members[i].Path.begin(), members[i].Path.end()));
      }
    }
    out.push_back(ArcExtMarker);
    out.push_back(ArcExtEnd);
  }
  return put(out.data(), out.size());
}

std::vector<uint8_t> BuildArcArchive(const std::vector<ArcMemberSpec>& members,
                                     const std::vector<uint8_t>& archiveComment,
                                     std::vector<ArcPackedMember>* packed) {
  std::vector<uint8_t> out;
  std::string error;
  WriteArcArchive(
      members, archiveComment,
      [&](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
      },
      packed, error, PackThreads());
  return out;
}

namespace {

const char CreateHelp[] =
    "usage: arcpack create [OPTION]... ARCHIVE [-m METHOD] FILE...\n"
    "\n"
    "Writes an ARC archive with one member per file, named by its base name in\n"
    "upper case (it must be a DOS 8.3 name), dated with the file's time. A FILE\n"
    "may be a wildcard that arcpack matches itself (quoted: 'DOCS/*.TXT').\n"
    "\n"
    "  -m, --method METHOD  auto packs each file with whichever of tree-lz and\n"
    "                 lzw-rle is smaller (default); stored, lzw-rle or tree-lz\n"
    "                 (ARC methods 2, 10 and 11, which -m also takes by number)\n"
    "                 forces one. -m may also stand between the FILEs and then\n"
    "                 applies to the files after it\n"
    "  -s, --store    with -m auto, also store a file when that is smaller\n"
    "  -r, --recursive  a FILE that is a folder adds every file below it\n"
    "  -p, --paths    record each file's relative folder as its path\n"
    "                 (DOCS/A.TXT: DOCS\\); below a folder given with -r by\n"
    "                 its absolute path, the folders below it (-r -p /tmp/DOCS:\n"
    "                 SUB\\ for /tmp/DOCS/SUB/A.TXT)\n"
    "  -@, --names-from LIST  also the files named in the file LIST, one a line\n"
    "                 (- reads the names from standard input)\n"
    "  -c, --comment FILE  the file that holds the archive comment (the\n"
    "                 self-extractor shows it before it starts)\n"
    "  -n, --member-comment NAME=FILE  the file that holds a comment for the\n"
    "                 member NAME\n"
    "  -q, --quiet    print problems only\n"
    "  -v, --verbose  also tell where each member comes from and what it saves\n"
    "  -h, --help     show this help;  --version  show the version\n"
    "  --             end of the options: every argument after it is a FILE\n"
    "\n"
    "An ARC member holds at most 30,081,023 bytes; a larger file is refused.\n"
    "An ARCHIVE of - is standard output (never a terminal); the member lines go\n"
    "to standard error then. ARCHIVE must not be one of the inputs (a folder or\n"
    "a wildcard passes over it), and no two files may give the same member. It\n"
    "is replaced only once the new archive is written and tests good.\n"
    "Exit codes: 0 written, 1 failure (ARCHIVE unchanged), 2 usage error.\n";

// Takes a method by name or by ARC number. An unknown text, or null read as empty text, returns
// false and leaves packing as it was.
bool ParseMethod(const char* text, ArcPacking& packing) {
  std::string m = text ? text : "";
  if (m == "auto") {
    packing = ArcPacking::Smallest;
  } else if (m == "2" || m == "stored") {
    packing = ArcPacking::Stored;
  } else if (m == "10" || m == "lzw-rle") {
    packing = ArcPacking::LzwRle;
  } else if (m == "11" || m == "tree-lz") {
    packing = ArcPacking::TreeLz;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Works in stages: parse the options, gather and check the inputs, attach the comments, write the
// archive, print the report. The checks come before the writing stage, so a problem they find
// leaves before packing starts.
int CreateCommand(int argc, char** argv) {
  static const option longOptions[] = {{"method", required_argument, nullptr, 'm'},
                                       {"store", no_argument, nullptr, 's'},
                                       {"recursive", no_argument, nullptr, 'r'},
                                       {"paths", no_argument, nullptr, 'p'},
                                       {"names-from", required_argument, nullptr, '@'},
                                       {"comment", required_argument, nullptr, 'c'},
                                       {"member-comment", required_argument, nullptr, 'n'},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  ArcPacking packing = ArcPacking::Smallest;
  bool allowStored = false, usePaths = false;
  InputWalk walk;
  Verbosity verbosity = Verbosity::Normal;
  std::string commentFile, archivePath;
  bool haveArchive = false;
  const char* lateMethod = nullptr;  // an -m after the last FILE so far
  std::vector<NamedInput> given;
  std::vector<ArcPacking> givenPacking;  // the method in force at each of them
  std::vector<std::pair<std::string, std::string>> memberComments;
  // An input keeps the method in force at this moment, at the same index in givenPacking as in
  // given. It also gives the last -m something to apply to, so lateMethod is cleared.
  auto addInput = [&](const char* name, bool isList) {
    given.push_back({name, isList});
    givenPacking.push_back(packing);
    lateMethod = nullptr;
  };
  // The first operand names the archive, the others what goes into it.
  auto operand = [&](const char* name) {
    if (haveArchive) return addInput(name, false);
    archivePath = name;
    haveArchive = true;
  };
  opterr = 0;
  // Zero rather than 1 makes glibc set up its scan afresh, so that it reads the leading "-" of the
  // option string below.
  optind = 0;
  // Operands come back in order ("-" first in the option string), so that
  // an -m between the FILEs applies to the files after it.
  for (int c; (c = getopt_long(argc, argv, "-:m:srp@:c:n:qvh", longOptions, nullptr)) != -1;) {
    int exitCode = 0;
    switch (CommonOption(c, "create", CreateHelp, argv, verbosity, exitCode)) {
      case OptionStep::Exit:
        return exitCode;
      case OptionStep::Handled:
        continue;
      case OptionStep::Other:
        break;
    }
    if (c == 1) {
      operand(optarg);
    } else if (c == '@') {
      addInput(optarg, true);
    } else if (c == 'm') {
      if (!ParseMethod(optarg, packing))
        return Refuse("create", "-m takes auto, 2, 10 or 11 (stored, lzw-rle, tree-lz)");
      // Stays set until the next FILE clears it. "out.arc a -m stored" is refused below, while in
      // "out.arc -m stored a" the operand a clears it.
      if (haveArchive) lateMethod = optarg;
    } else if (c == 's') {
      allowStored = true;
    } else if (c == 'r') {
      walk.Recursive = true;
    } else if (c == 'p') {
      usePaths = true;
    } else if (c == 'c') {
      commentFile = optarg;
    } else if (c == 'n') {
      std::string spec = optarg;
      // Splits at the first "=", so the file name may hold more of them: "A.TXT=x=y" gives A.TXT
      // and x=y. An empty NAME is refused.
      size_t eq = spec.find('=');
      if (eq == std::string::npos || eq == 0) return Refuse("create", "-n takes NAME=FILE");
      memberComments.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
    }
  }
  for (; optind < argc; ++optind) operand(argv[optind]);  // the ones after --
  if (!haveArchive) return Refuse("create", "give the archive and the files to pack");
  if (given.empty()) return Refuse("create", "give the files to pack after " + archivePath);
  // An -m applies to the files after it; behind the last one it would
  // silently apply to nothing.
  if (lateMethod)
    return Refuse("create", std::string("-m ") + lateMethod + " comes after the last file");
  std::vector<InputFile> found;
  if (int exitCode = 0; !GatherPackInputs("create", archivePath, given, walk, found, exitCode))
    return exitCode;
  const bool toStdout = IsStandardOutput(archivePath);
  FILE* report = toStdout ? stderr : stdout;
  std::string error;
  std::vector<ArcMemberSpec> members;
  std::vector<std::string> files, keys;
  for (const InputFile& file : found) {
    ArcMemberSpec member;
    // The whole list is checked before packing starts, so a bad name, an oversized file or an
    // unreadable one ends the command early.
    if (!MemberNameAndFolder(file.Stored, usePaths, member.Name, member.Path, error) ||
        !FitsMember(file.Path, ArcMemberLimit, "an ARC member", error) ||
        !CanRead(file.Path, error))
      return Fail("create", error);
    member.Source = file.Path;  // read when it is packed
    FileDosTime(file.Path, member.Date, member.Time);
    member.Packing = givenPacking[file.Origin];
    // Applied after parsing, so -s counts wherever it stands. Files with a forced method are left
    // alone.
    if (allowStored && member.Packing == ArcPacking::Smallest)
      member.Packing = ArcPacking::SmallestStored;
    files.push_back(file.Path);
    // With the path in front, files named A.TXT in two folders give different keys; with empty
    // paths their keys are equal and NoRepeatedInputs sees a clash.
    keys.push_back(member.Path + member.Name);
    members.push_back(std::move(member));
  }
  // Gathers what the output must not overwrite. Without -c commentFile is empty, so
  // OutputIsNoInput has to cope with an empty name in the list.
  std::vector<std::string> inputs = files;
  inputs.push_back(commentFile);
  for (const auto& entry : memberComments) inputs.push_back(entry.second);
  for (const NamedInput& input : given)
    if (input.IsList && input.Name != "-") inputs.push_back(input.Name);
  if (!OutputIsNoInput(archivePath, inputs, error)) return Refuse("create", error);
  if (!NoRepeatedInputs(files, keys, error)) return Refuse("create", error);
  for (const auto& [name, path] : memberComments) {
    std::string dos;
    MakeDosName(name, dos);
    bool named = false;
    // The loop goes on after a match, since members in different folders can share a name and each
    // of them gets the comment. A later -n for the same name replaces the earlier text.
    for (ArcMemberSpec& member : members) {
      if (member.Name == dos) {
        std::vector<uint8_t> text;
        if (!ReadWholeFile(path, text, error)) return Fail("create", error);
        member.Comment = CommentBytes(text);
        named = true;
      }
    }
    if (!named) return Refuse("create", "-n names no member: " + name);
  }
  std::vector<uint8_t> comment;
  if (!commentFile.empty()) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(commentFile, text, error)) return Fail("create", error);
    comment = CommentBytes(text);
  }
  std::vector<ArcPackedMember> packed;
  uint64_t archiveSize = 0;
  AtomicWriteOptions write;
  // The check reads the written file back, and an archive that does not test good fails the
  // command.
  write.Check = CheckWrittenArchive;
  auto produce = [&](OutputStream& out, std::string& failure) {
    ProgressEnable(verbosity != Verbosity::Quiet, "packing", members.size());
    bool ok = WriteArcArchive(
        members, comment,
        [&](const uint8_t* data, size_t size) { return OutputPut(out, data, size); }, &packed,
        failure, PackThreads());
    ProgressEnable(false);
    // Copied out here because the stream is a parameter of this call, while the last report line
    // needs the size later.
    archiveSize = out.Size;
    return ok;
  };
  if (!WriteStreamAtomically(archivePath, produce, error, write)) return Fail("create", error);
  if (verbosity == Verbosity::Quiet) return 0;
  for (size_t k = 0; k < members.size(); ++k) {
    std::fprintf(report, "  %-12s %-12s %9u -> %9u", members[k].Name.c_str(),
                 ArcMethodName(packed[k].Method).c_str(), packed[k].ExpandedSize,
                 packed[k].PackedSize);
    if (verbosity == Verbosity::Verbose) {
      std::fprintf(report, "  %3d%% saved, from %s",
                   SavedPercent(packed[k].ExpandedSize, packed[k].PackedSize), files[k].c_str());
      if (!members[k].Path.empty()) std::fprintf(report, ", path %s", members[k].Path.c_str());
      if (!members[k].Comment.empty()) std::fprintf(report, ", with a comment");
    }
    std::fputc('\n', report);
  }
  std::fprintf(report, "%s: %s, %zu bytes\n", toStdout ? "standard output" : archivePath.c_str(),
               Members(members.size()).c_str(), static_cast<size_t>(archiveSize));
  return 0;
}
