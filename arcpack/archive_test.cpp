/*
 * Tests ARC and ZIP archives and gathers members, comments and damaged places in one result. The
 * first bytes decide the route: a ZIP local header leads to a walk written here, while ARC data,
 * plain or behind a self-extractor, goes through the self-extractor's own walk with callbacks that
 * fill the result. Both routes check a member's data in the same function, and a last pass over
 * problems and members sets the outcome. The ARC walk and the file mapping are held in globals, so
 * two tests must not overlap.
 */
#include "arcpack/archive_test.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "arcpack/cli_util.h"
#include "arcpack/member_decode.h"
#include "arcpack/progress.h"
#include "arcpack/sfx_builder.h"
#include "expand/arc_format.h"
#include "expand/zip_format.h"
#include "platform/memory.h"
#include "sfx/console_out.h"
#include "sfx/member_walk.h"
#include "sfx/own_file.h"
#include "sfx/sfx_state.h"

namespace {

// The memory the self-extractor plans its buffers from when it runs alone.
constexpr uint32_t WalkMemoryParas = 40960;
constexpr uint16_t WalkProgramParas = 1024;

// Reads a little-endian value: the bytes 34 12 give 0x1234. The caller makes sure that the bytes
// are there.
uint32_t Get16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | (Get16(p + 2) << 16);
}

// A file tested from a mapping: the walks go forward, so the pages of the
// members already checked are handed back as the walk passes them, and the
// memory the test holds is that of the member in hand, not of the archive.
std::span<const uint8_t> Mapped;

void ReleaseBefore(uint64_t offset) {
  if (Mapped.empty()) return;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Rounded down to whole pages, so that the page the next header shares with this member stays:
  // with pages of 4096, offset 10000 gives 8192. A released page would be read from the file again
  // if it were touched.
  const uint64_t end = std::min<uint64_t>(offset, Mapped.size()) / page * page;
  if (end > 0) {
    madvise(const_cast<uint8_t*>(Mapped.data()), static_cast<size_t>(end), MADV_DONTNEED);
  }
}

// Decodes the member's data and sets Ok and Problem.
void CheckMember(std::span<const uint8_t> data, uint64_t dataStart, bool zip, bool decode,
                 TestedMember& m) {
  m.Ok = false;
  // A start behind the end of the file counts as 0 bytes available; the plain subtraction would
  // wrap to a huge number.
  uint64_t available = dataStart <= data.size() ? data.size() - dataStart : 0;
  if (available < m.PackedSize) {
    m.Problem = "data cut short: " + std::to_string(available) + " of " +
                std::to_string(m.PackedSize) + " bytes";
    return;
  }
  // For a listing, Ok means just that the packed data lies within the file.
  if (!decode) {
    m.Ok = true;
    return;
  }
  DecodedMember decoded;
  ProgressBegin(VisibleText(m.Name), m.ExpandedSize);
  DecodeResult result = DecodeMember(m.MethodCode, zip ? m.ZipMethod : 0, data.data() + dataStart,
                                     m.PackedSize, decoded);
  ProgressEnd();
  ReleaseBefore(dataStart + m.PackedSize);
  if (result == DecodeResult::Unsupported) {
    m.Problem = MethodName(m, zip) + ": the kit has no decoder for it";
    return;
  }
  m.Decoded = true;
  m.OutputSize = decoded.Size;
  // The checks go from the most telling to the least. Data that stopped early would fail on length
  // and CRC as well, so the first cause found is the one reported.
  if (result == DecodeResult::Damaged) {
    m.Problem =
        "damaged data: the decoder stopped after " + std::to_string(decoded.Size) + " bytes";
  } else if (decoded.Size != m.ExpandedSize) {
    m.Problem = "expands to " + std::to_string(decoded.Size) + " bytes, the header says " +
                std::to_string(m.ExpandedSize);
  } else if (decoded.Crc != m.Crc) {
    m.Problem = "CRC mismatch";
  } else {
    m.Ok = true;
  }
}

// ---- ARC: the self-extractor's own walk, watched ----

struct ArcWatch {
  ArchiveTest* Result = nullptr;
  std::span<const uint8_t> Data;
  bool Decode = true;
  bool InComment = false;
  uint16_t CommentMember = 0;
  std::string CommentText;
  // Comments of members not yet met by the walk: member number, text.
  std::vector<std::pair<uint16_t, std::string>> Pending;
  int LastBadHeader = -1;  // index in Problems of a damaged header not yet resolved
  // Damage in the extended records, which count only behind an end marker.
  std::vector<ArchiveProblem> RecordProblems;
};

// Shared by the walk's callbacks, which are plain functions with no argument to carry it. WalkArc
// sets it up afresh for each walk.
ArcWatch Watch;

// Closes the comment being captured and files its text: number 0 goes to the archive comment,
// others wait in Pending for their member. Does nothing when no comment is open, so callers need
// not check.
void EndComment() {
  if (!Watch.InComment) return;
  Watch.InComment = false;
  std::string text = Watch.CommentText;
  // The walk closes each comment with CR LF of its own.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  if (Watch.CommentMember == 0) {
    Watch.Result->Comment += text;
  } else {
    Watch.Pending.emplace_back(Watch.CommentMember, text);
  }
}

void WatchConsole(uint8_t byte) {
  if (Watch.InComment) Watch.CommentText.push_back(static_cast<char>(byte));
}

int NoKeys() {
  return -1;
}

void AddProblem(uint32_t offset, const std::string& text) {
  Watch.Result->Problems.push_back({offset, text});
}

// Turns the walk's events into problems and comment captures. It closes an open comment first,
// because the walk's next event is what shows that the comment text has ended.
void WatchWalk(WalkEvent event, uint32_t position, uint32_t count) {
  EndComment();
  const size_t size = Watch.Data.size();
  switch (event) {
    case WalkEvent::BadHeader:
      // The index is taken before AddProblem pushes the entry, so it points at the entry about to
      // be made and HeaderFound can complete its text.
      Watch.LastBadHeader = static_cast<int>(Watch.Result->Problems.size());
      if (position >= size) {
        AddProblem(static_cast<uint32_t>(size), "the archive ends here");
      } else if (size - position < ArcHeaderSize && Watch.Data[position] == ArcMarker) {
        AddProblem(position, "header cut short (" + std::to_string(size - position) + " of " +
                                 std::to_string(ArcHeaderSize) + " bytes)");
      } else {
        AddProblem(position, "damaged header");
      }
      break;
    case WalkEvent::HeaderFound:
      if (Watch.LastBadHeader >= 0) {
        Watch.Result->Problems[static_cast<size_t>(Watch.LastBadHeader)].Text +=
            ", skipped " + std::to_string(count) + " bytes to the next header";
      }
      Watch.LastBadHeader = -1;
      break;
    case WalkEvent::BadRecordHead:
      Watch.RecordProblems.push_back({position, "damaged extended-record head"});
      break;
    case WalkEvent::RecordFound:
      Watch.RecordProblems.push_back(
          {position, "skipped " + std::to_string(count) + " bytes to the next record head"});
      break;
    case WalkEvent::CommentStart:
      Watch.InComment = true;
      // For this event count carries the member number, not a number of bytes.
      Watch.CommentMember = static_cast<uint16_t>(count);
      Watch.CommentText.clear();
      break;
  }
}

// Runs in place of the walk's usual member action, with the file standing at the start of the
// member's data. The header offset is worked out back from there. A comment still being captured
// is closed first, so that it is in Pending when the comments are looked up.
void TestArcMember(const char*) {
  EndComment();
  Watch.LastBadHeader = -1;
  const ArcHeader& header = Sfx.Header;
  TestedMember m;
  uint32_t dataStart = 0;
  platform::DosTell(Sfx.MemberHandle, dataStart);
  m.HeaderOffset = dataStart - ArcHeaderSize;
  m.Name.assign(header.Name, static_cast<size_t>(ArcNameLength(header)));
  m.Path = Sfx.StoredPath;
  m.MethodCode = header.Method;
  m.PackedSize = header.PackedSize;
  m.ExpandedSize = header.ExpandedSize;
  m.Date = header.Date;
  m.Time = header.Time;
  m.Crc = header.Crc;
  // Counts from 1 as the extended records do, and is taken before this member is pushed: with two
  // members in the list it is 3.
  uint16_t number = static_cast<uint16_t>(Watch.Result->Members.size() + 1);
  for (const auto& [member, text] : Watch.Pending) {
    if (member == number) m.Comment += text;
  }
  CheckMember(Watch.Data, dataStart, false, Watch.Decode, m);
  Watch.Result->Members.push_back(std::move(m));
}

void WalkArc(const std::string& path, std::span<const uint8_t> data, bool decode,
             ArchiveTest& result) {
  Watch = ArcWatch();
  Watch.Result = &result;
  Watch.Data = data;
  Watch.Decode = decode;
  ResetSfx();
  Sfx.NoPause = true;
  SetConsole(WatchConsole, NoKeys);
  MemberActionFn savedAction = MemberAction;
  MemberAction = TestArcMember;
  WalkWatch = WatchWalk;
  platform::DosMemSetTotal(WalkMemoryParas);
  platform::DosMemResizeOwn(WalkProgramParas);
  // The walk reads the file by its path while the members are decoded from data, so both must hold
  // the same bytes.
  ExtractFrom(OwnPath{path, true}, result.ArchiveOffset, "");
  EndComment();
  // The hooks are taken out before WalkArc returns, since Watch points to the caller's result and
  // to data that may not outlive the call.
  WalkWatch = nullptr;
  MemberAction = savedAction;
  SetConsole(nullptr, nullptr);

  // The walk ends at a valid header of method 0, or where no header is found.
  result.EndMarker = Sfx.Header.Marker == ArcMarker && Sfx.Header.Method == 0;
  // Offset 0 stands in because these failures belong to the walk and not to a place in the
  // archive.
  if (Sfx.ExitCode >= ExitNoMemory) {
    AddProblem(0, Sfx.ExitCode == ExitNoMemory ? "not enough memory for the walk"
                                               : "a read error stopped the walk");
  }
  if (result.EndMarker) {
    result.Problems.insert(result.Problems.end(), Watch.RecordProblems.begin(),
                           Watch.RecordProblems.end());
  } else if (Watch.LastBadHeader >= 0) {
    // Without an end marker the walk's extended records are whatever bytes
    // follow the last damage; only the missing marker is reported.
    ArchiveProblem& last = result.Problems[static_cast<size_t>(Watch.LastBadHeader)];
    // Completes the text of the bad header that nothing followed, for example to "the archive ends
    // here without an end marker".
    last.Text += last.Offset >= data.size() ? " without an end marker"
                                            : ", no header behind it: the end marker is missing";
  } else {
    AddProblem(static_cast<uint32_t>(data.size()), "the end marker is missing");
  }
  // Has to wait until here: the header and the exit code read above are part of the state it
  // clears.
  ResetSfx();
  // Extended records are read in step with the members: their damage is
  // met while the members are still being walked.
  std::stable_sort(
      result.Problems.begin(), result.Problems.end(),
      [](const ArchiveProblem& a, const ArchiveProblem& b) { return a.Offset < b.Offset; });
}

// ---- ZIP: local headers from the start, the central directory behind ----

constexpr uint8_t ZipLocal[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t ZipCentral[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t ZipEnd[4] = {0x50, 0x4B, 0x05, 0x06};

// Near the end, with fewer than 4 bytes left, this is false and nothing is read.
bool At(std::span<const uint8_t> data, size_t pos, const uint8_t (&sig)[4]) {
  return pos + 4 <= data.size() && std::memcmp(data.data() + pos, sig, 4) == 0;
}

// Steps from local header to local header by their sizes until the central directory or the end
// record comes up. Bytes that are no header are searched for the next signature and reported as
// skipped, so members behind damage are still tested. A header cut short ends the walk at once.
void WalkZip(std::span<const uint8_t> data, bool decode, ArchiveTest& result) {
  size_t pos = 0;
  bool directory = false;
  while (pos < data.size()) {
    if (At(data, pos, ZipCentral) || At(data, pos, ZipEnd)) {
      directory = true;
      break;
    }
    MemberInfo info;
    uint32_t dataOffset = 0;
    if (At(data, pos, ZipLocal)) {
      if (!ParseZipLocalHeader(data.data() + pos, data.size() - pos, info, dataOffset)) {
        result.Problems.push_back({static_cast<uint32_t>(pos), "header cut short"});
        return;
      }
      TestedMember m;
      m.Name.assign(reinterpret_cast<const char*>(data.data() + pos + ZipLocalHeaderSize),
                    Get16(data.data() + pos + 26));
      m.MethodCode = info.MethodCode;
      m.ZipMethod = info.ZipMethod;
      m.PackedSize = info.CompressedSize;
      // In a ZIP local header the uncompressed size stands at offset 22 and the name length at 26.
      m.ExpandedSize = Get32(data.data() + pos + 22);
      m.Date = info.Date;
      m.Time = info.Time;
      m.Crc = info.Crc;
      m.HeaderOffset = static_cast<uint32_t>(pos);
      CheckMember(data, uint64_t{pos} + dataOffset, true, decode, m);
      result.Members.push_back(std::move(m));
      // A header at 0 with data at 40 and 500 packed bytes puts the next one at 540. For a member
      // cut short pos passes the end of the file, which is why it is capped further down.
      pos += static_cast<size_t>(dataOffset) + info.CompressedSize;
      continue;
    }
    // Not a header: look for the next one and go on from there.
    size_t next = pos + 1;
    while (next < data.size() && !At(data, next, ZipLocal) && !At(data, next, ZipCentral) &&
           !At(data, next, ZipEnd)) {
      ++next;
    }
    if (next >= data.size()) {
      result.Problems.push_back({static_cast<uint32_t>(pos), "no ZIP header in the " +
                                                                 std::to_string(data.size() - pos) +
                                                                 " bytes behind the last member"});
      break;
    }
    result.Problems.push_back(
        {static_cast<uint32_t>(pos),
         "no ZIP header: skipped " + std::to_string(next - pos) + " bytes to the next header"});
    pos = next;
  }
  if (!directory) {
    result.Problems.push_back(
        {static_cast<uint32_t>(std::min(pos, data.size())), "the central directory is missing"});
    return;
  }
  bool end = false;
  // Searches onward from the directory's start. 22 bytes is the fixed part of the end record, so a
  // signature with less behind it does not count.
  for (size_t at = pos; at + 22 <= data.size() && !end; ++at) end = At(data, at, ZipEnd);
  if (!end) {
    result.Problems.push_back(
        {static_cast<uint32_t>(pos), "the end of central directory record is missing"});
  }
}

// The archive's start in a self-extracting file: the offset that follows
// the program's offset record; 0 when the file holds no such record or the
// program has no archive attached.
bool FindSfxArchive(std::span<const uint8_t> data, uint32_t& start) {
  const uint8_t* end = data.data() + data.size();
  // The marker is 16 bytes and the offset behind it 4, little-endian, so a match needs 20 bytes up
  // to the end of the file.
  const uint8_t* at = std::search(data.data(), end, SfxOffsetMarker, SfxOffsetMarker + 16);
  if (at == end || end - at < 20) return false;
  start = Get32(at + 16);
  return true;
}

void Classify(ArchiveTest& result) {
  if (result.Outcome == TestOutcome::NotArchive) return;
  bool good = result.Problems.empty();
  for (const TestedMember& m : result.Members) good = good && m.Ok;
  result.Outcome = good ? TestOutcome::Good : TestOutcome::Damaged;
}

void Test(const std::string& path, std::span<const uint8_t> data, bool decode,
          ArchiveTest& result) {
  // The early returns below set just Reason and so rely on a fresh result standing at NotArchive.
  result = ArchiveTest();
  if (data.empty()) {
    result.Reason = "the file is empty";
    return;
  }
  if (At(data, 0, ZipLocal)) {
    result.Zip = true;
    // Set before the walk because Classify leaves a NotArchive result alone; it turns this into
    // Good when nothing bad was found.
    result.Outcome = TestOutcome::Damaged;
    WalkZip(data, decode, result);
    return Classify(result);
  }
  if (data[0] != ArcMarker) {
    uint32_t start = 0;
    if (!FindSfxArchive(data, start)) {
      result.Reason = "neither an ARC nor a ZIP archive";
      return;
    }
    result.Sfx = true;
    if (start == 0) {
      result.Reason = "a self-extractor without an archive attached";
      return;
    }
    result.ArchiveOffset = start;
    if (start >= data.size()) {
      result.Outcome = TestOutcome::Damaged;
      result.Problems.push_back({start, "the archive the program points to is missing"});
      return;
    }
  }
  result.Outcome = TestOutcome::Damaged;
  WalkArc(path, data, decode, result);
  Classify(result);
}

}  // namespace

bool TestArchiveFile(const std::string& path, ArchiveTest& result, std::string& error,
                     bool decode) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data, error)) return false;
  Test(path, data, decode, result);
  return true;
}

// The ARC walk opens its archive by path, so bytes in memory go through a temporary file, which is
// removed whether the test could run or not.
bool TestArchiveBytes(const std::vector<uint8_t>& data, ArchiveTest& result, std::string& error,
                      bool decode) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/arcpack-test.XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot make a temporary file: " + std::string(std::strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bool ok = done == data.size();
  if (ok) {
    Test(name, data, decode, result);
  } else {
    error = "cannot write the temporary file " + name;
  }
  unlink(name.c_str());
  return ok;
}

namespace {

// Tests an archive arcpack has just written into its own temporary file,
// which nothing else changes while it is mapped.
bool TestWrittenFile(const std::string& path, ArchiveTest& result, std::string& error) {
  const bool decode = true;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // What cannot be mapped, an empty file included, takes the route through memory, which also
  // words the error for a file that cannot be opened.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    if (fd >= 0) close(fd);
    return TestArchiveFile(path, result, error);
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return TestArchiveFile(path, result, error);
  madvise(map, size, MADV_SEQUENTIAL);
  Mapped = std::span<const uint8_t>(static_cast<const uint8_t*>(map), size);
  Test(path, Mapped, decode, result);
  // Cleared before the mapping goes, so that a later test does not release pages at an address
  // that is no longer mapped.
  Mapped = {};
  munmap(map, size);
  return true;
}

}  // namespace

// Passes on one finding as the error: the reason when it is no archive, else the first problem
// between the members, else the first member that failed. Damage without problems means that a
// member is not Ok, so the last search finds one.
bool CheckWrittenArchive(const std::string& path, std::string& error) {
  ArchiveTest result;
  if (!TestWrittenFile(path, result, error)) return false;
  if (result.Outcome == TestOutcome::Good) return true;
  error = "the archive written does not test good: ";
  if (result.Outcome == TestOutcome::NotArchive) {
    error += result.Reason;
  } else if (!result.Problems.empty()) {
    error += "offset " + std::to_string(result.Problems[0].Offset) + ": " + result.Problems[0].Text;
  } else {
    for (const TestedMember& m : result.Members) {
      if (!m.Ok) {
        error += VisibleText(m.Name) + ": " + m.Problem;
        break;
      }
    }
  }
  return false;
}

std::string MethodName(const TestedMember& member, bool zip) {
  if (!zip) return ArcMethodName(member.MethodCode);
  // The method code holds the flag bits 1 and 2 shifted down by one.
  unsigned flags = (member.MethodCode - 100u - member.ZipMethod) << 1;
  // For ZipMethod 6 a code of 108 leaves 108 - 100 - 6 = 2, and shifted back up that is flag value
  // 4.
  return ZipMethodName(member.ZipMethod, flags);
}
