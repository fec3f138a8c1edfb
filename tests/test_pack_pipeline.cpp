// Packing on several threads: the archive is the same byte for byte
// whatever the number of threads, members come out in order, inputs are
// read only while they are packed, and the work in flight stays within its
// window and budget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arcpack/arc_writer.h"
#include "arcpack/archive_test.h"
#include "arcpack/commands.h"
#include "arcpack/pack_pipeline.h"
#include "arcpack/zip_writer.h"
#include "tests/sample_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Empty, tiny, text and binary of several sizes, one past a megabyte, and
// noise: members that take very different times, so that they finish out
// of order on several threads.
std::vector<Bytes> Contents() {
  // The list position matters: both archive tests pick the packing as k modulo a table of five, so
  // items 5 to 7 wrap round to the first three entries. Reordering or adding items changes which
  // data meets which method.
  return {{},
          {'a'},
          sample_data::Text(3000, 1),
          sample_data::Binary(300000, 2),
          sample_data::Text(1200000, 3),
          sample_data::Random(70000, 4),
          sample_data::Text(20000, 5),
          Bytes(100000, 0x90)};
}

// Hands the writer a sink that appends each chunk and accepts it by returning true. A failed write
// is recorded without stopping the caller, which then gets whatever bytes had arrived.
Bytes Collect(const std::function<bool(const ArcSink&)>& write) {
  Bytes out;
  EXPECT_TRUE(write([&](const uint8_t* data, size_t size) {
    out.insert(out.end(), data, data + size);
    return true;
  }));
  return out;
}

TEST(PackPipeline, ArcSameBytesOnAnyNumberOfThreads) {
  const ArcPacking packings[] = {ArcPacking::Smallest, ArcPacking::SmallestStored,
                                 ArcPacking::Stored, ArcPacking::LzwRle, ArcPacking::TreeLz};
  std::vector<ArcMemberSpec> members;
  std::vector<Bytes> contents = Contents();
  for (size_t k = 0; k < contents.size(); ++k) {
    ArcMemberSpec m;
    m.Name = "M" + std::to_string(k) + ".DAT";
    m.Data = contents[k];
    // With eight members and five packings, the 300000-byte binary (k = 3) gets LzwRle, the long
    // text (k = 4) TreeLz, and the noise (k = 5) starts over at Smallest.
    m.Packing = packings[k % std::size(packings)];
    // One member carries a folder, so the comparison covers an archive that mixes members with and
    // without a path.
    if (k == 2) m.Path = "DOCS\\";
    members.push_back(m);
  }
  Bytes comment = {'h', 'i'};
  Bytes first;
  // The count of 1 has to stay first: only that pass fills in the reference bytes the other passes
  // are compared with.
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<ArcPackedMember> packed;
    std::string error;
    Bytes archive = Collect([&](const ArcSink& put) {
      return WriteArcArchive(members, comment, put, &packed, error, threads);
    });
    // This must stop the test on a mismatch, because the loop below indexes packed by member
    // number.
    ASSERT_EQ(packed.size(), members.size());
    for (size_t k = 0; k < members.size(); ++k)
      EXPECT_EQ(packed[k].ExpandedSize, members[k].Data.size());
    if (threads == 1) {
      first = archive;
      // Equal bytes alone could be equally wrong, so the reference is also read back and tested.
      // Later passes need no such test, since they must match it exactly.
      ArchiveTest test;
      ASSERT_TRUE(TestArchiveBytes(archive, test, error)) << error;
      EXPECT_EQ(test.Outcome, TestOutcome::Good);
      EXPECT_EQ(test.Members.size(), members.size());
    }
    EXPECT_EQ(archive, first);
  }
}

TEST(PackPipeline, ZipSameBytesOnAnyNumberOfThreads) {
  // Implode appears three times with different Window and Trees values, so explicit settings are
  // compared across thread counts as well. Member 3 gets 8 and 3, member 4 gets 4 and 0.
  struct {
    ZipPacking Packing;
    int Window, Trees;
  } const kinds[] = {{ZipPacking::Smallest, 0, 0},
                     {ZipPacking::Shrink, 0, 0},
                     {ZipPacking::Implode, 0, 0},
                     {ZipPacking::Implode, 8, 3},
                     {ZipPacking::Implode, 4, 0}};
  std::vector<ZipMemberSpec> members;
  std::vector<Bytes> contents = Contents();
  for (size_t k = 0; k < contents.size(); ++k) {
    ZipMemberSpec m;
    m.Name = "M" + std::to_string(k) + ".DAT";
    m.Data = contents[k];
    m.Packing = kinds[k % std::size(kinds)].Packing;
    m.Window = kinds[k % std::size(kinds)].Window;
    m.Trees = kinds[k % std::size(kinds)].Trees;
    members.push_back(m);
  }
  Bytes first;
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::string error;
    Bytes archive = Collect(
        [&](const ArcSink& put) { return WriteZipArchive(members, put, nullptr, error, threads); });
    if (threads == 1) {
      first = archive;
      ArchiveTest test;
      ASSERT_TRUE(TestArchiveBytes(archive, test, error)) << error;
      EXPECT_EQ(test.Outcome, TestOutcome::Good);
    }
    EXPECT_EQ(archive, first);
  }
}

std::string WriteTemp(const std::string& name, const Bytes& data) {
  std::string path = testing::TempDir() + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // command opens the path. An existing file of that name is truncated.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return path;
}

// A file that cannot be opened gives an empty result rather than a failure.
Bytes ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Takes the strings by value because argv needs writable characters. The pointers stay good during
// the call, as args is not changed once they are collected.
int RunCommand(int (*command)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return command(static_cast<int>(argv.size()), argv.data());
}

// The commands read their files as they pack them and stream the archive:
// the same archive with one thread or many.
TEST(PackPipeline, CommandsSameArchiveOnAnyNumberOfThreads) {
  std::vector<Bytes> contents = Contents();
  std::vector<std::string> files;
  for (size_t k = 0; k < contents.size(); ++k)
    files.push_back(WriteTemp("PP" + std::to_string(k) + ".DAT", contents[k]));
  struct {
    int (*Command)(int, char**);
    const char* Name;
    const char* Archive;
  } const commands[] = {{CreateCommand, "create", "pp.arc"}, {ZipCommand, "zip", "pp.zip"}};
  for (const auto& c : commands) {
    // Declared per command, since an ARC and a ZIP of the same files differ; only the runs of one
    // command are compared with each other.
    Bytes first;
    for (const char* threads : {"1", "2", "16"}) {
      SCOPED_TRACE(std::string(c.Name) + " on " + threads + " threads");
      // The commands take no thread argument here, so the environment carries the count and must
      // be set before each run.
      setenv("ARCPACK_THREADS", threads, 1);
      std::string archive = testing::TempDir() + c.Archive;
      std::vector<std::string> args = {c.Name, "-q", archive};
      args.insert(args.end(), files.begin(), files.end());
      ASSERT_EQ(RunCommand(c.Command, args), 0);
      Bytes written = ReadBack(archive);
      if (first.empty()) first = written;
      EXPECT_EQ(written, first);
    }
  }
  // Later tests in the same process would otherwise inherit the last count.
  unsetenv("ARCPACK_THREADS");
}

// A file that cannot be read when its turn comes stops the archive there
// with the reason; an output device that fills up fails the command and
// nothing untested reaches it.
TEST(PackPipeline, ReadAndWriteFailures) {
  std::string good = WriteTemp("PPGOOD.TXT", sample_data::Text(5000, 7));
  std::string gone = testing::TempDir() + "PPGONE.TXT";
  // A file left by an earlier run would let the open succeed, so it is removed to make the
  // expected "No such file" reason certain.
  unlink(gone.c_str());
  for (unsigned threads : {1u, 4u}) {
    std::vector<ArcMemberSpec> members(3);
    for (size_t k = 0; k < members.size(); ++k) {
      members[k].Name = "M" + std::to_string(k) + ".TXT";
      // Only the middle member is unreadable. The last one is readable, so with four threads it
      // can be packed already and must still not be reported.
      members[k].Source = k == 1 ? gone : good;
    }
    std::vector<ArcPackedMember> packed;
    std::string error;
    Bytes out;
    // Called directly because Collect expects the write to succeed.
    bool ok = WriteArcArchive(
        members, {},
        [&](const uint8_t* data, size_t size) {
          out.insert(out.end(), data, data + size);
          return true;
        },
        &packed, error, threads);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cannot open " + gone + ": No such file or directory");
    EXPECT_EQ(packed.size(), 1u);  // the member before it, and nothing after
  }
  // On Linux, writes to this device fail for lack of space. Where it is absent or not writable,
  // this half is skipped.
  if (access("/dev/full", W_OK) == 0) {
    for (int (*command)(int, char**) : {CreateCommand, ZipCommand}) {
      EXPECT_EQ(RunCommand(command, {"x", "-q", "/dev/full", good}), 1);
    }
  }
}

TEST(PackPipeline, RunInOrderKeepsOrderWindowAndBudget) {
  struct {
    unsigned Threads;
    size_t Ahead;
    uint64_t Budget;
    bool Early;  // a few heavy items far down the list start first
  } const cases[] = {{1, 1, 0, false},    {2, 2, 0, false},  {8, 4, 0, false},   {8, 64, 0, false},
                     {8, 64, 100, false}, {4, 64, 1, false}, {8, 16, 200, true}, {1, 1, 200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.Threads) + " ahead " + std::to_string(c.Ahead) +
                 " budget " + std::to_string(c.Budget) + (c.Early ? " early" : ""));
    const size_t count = 300;
    std::vector<uint64_t> weights(count);
    // Every seventh item weighs 60, the others 5. A budget of 100 thus holds one heavy item and
    // eight light ones exactly (60 + 8 * 5), but never two heavy ones.
    for (size_t i = 0; i < count; ++i) weights[i] = i % 7 == 0 ? 60 : 5;
    // Guards the counters and maxima, which work and finish both change. The order list is filled
    // outside it, so the test relies on finish calls not overlapping.
    std::mutex lock;
    size_t started = 0, done = 0, maxAhead = 0;
    uint64_t held = 0, maxHeld = 0;
    // A vector<bool> would pack neighbouring flags into one byte, and threads setting them would
    // race.
    std::vector<uint8_t> worked(count, 0);  // one byte each: threads write their own
    auto work = [&](size_t i) {
      {
        std::lock_guard<std::mutex> hold(lock);
        ++started;
        held += weights[i];
        maxAhead = std::max(maxAhead, started - done);
        // An item running alone is exempt, since it must run even if it exceeds the budget. With a
        // budget of 1 no two items may overlap, so maxHeld has to stay 0.
        if (started - done > 1) maxHeld = std::max(maxHeld, held);
      }
      // Delays run from 0 to 240 microseconds and then restart, so item 13 can finish before item
      // 12 and the ordering is really put to work.
      std::this_thread::sleep_for(std::chrono::microseconds(i % 13 * 20));
      worked[i] = 1;
    };
    std::vector<size_t> order;
    auto finish = [&](size_t i) {
      EXPECT_TRUE(worked[i]);
      order.push_back(i);
      std::lock_guard<std::mutex> hold(lock);
      ++done;
      // Weight is given back only when the item's turn comes, so a result waiting for earlier
      // items still counts against the budget.
      held -= weights[i];
      return true;
    };
    // These weigh 60, 60 and 5. Started at the front they hold 125 of the 200 until their turns
    // come, leaving 75 for the items before them.
    std::vector<size_t> early = {280, 140, 290};
    ASSERT_TRUE(RunInOrder(count, c.Threads, c.Ahead, work, finish, nullptr,
                           c.Budget ? &weights : nullptr, c.Budget, c.Early ? &early : nullptr));
    ASSERT_EQ(order.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
    if (!c.Early) {
      // The window never limits below the thread count: 8 threads with 4 ahead may have 8 items in
      // flight. Early items lie outside the window, so those cases are not checked.
      EXPECT_LE(maxAhead, std::max<size_t>(c.Ahead, c.Threads));
    }
    if (c.Budget) {
      EXPECT_LE(maxHeld, c.Budget);
    }
  }
  // A done that refuses stops the run: nothing far behind it is started.
  std::atomic<size_t> started{0};
  EXPECT_FALSE(RunInOrder(
      1000, 4, 8, [&](size_t) { ++started; }, [](size_t i) { return i < 10; }));
  // Items 0 to 9 are accepted and item 10 refuses, which makes 11 finished. At most the window of
  // 8 may have started beyond them, so 19 of the 1000.
  EXPECT_LE(started.load(), 11u + 8u);
}

}  // namespace
