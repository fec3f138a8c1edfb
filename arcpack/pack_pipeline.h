// Packing on several cores with results taken in order: the members of an
// archive are packed by worker threads, and the archive is written on the
// calling thread one member after the other, so that the output is the same
// whatever the number of threads. Only a few items are under way at a time,
// so memory grows with the items in flight, not with the whole input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The threads to pack with: ARCPACK_THREADS when it is set to a number of 1
// or more, otherwise the cores of the machine (at most 64).
unsigned PackThreads();

// How many tasks may be under way at a time: enough that the threads keep
// busy past a member that takes long, while the ones behind it wait.
size_t PackAhead(unsigned threads);

// Runs work(i) for every i below count, on `threads` threads, and done(i)
// on the calling thread in the order of i, each once work(i) has finished.
// At most `ahead` items are started and not yet done, and when weights are
// given (bytes of memory each item holds until it is done), at most `budget`
// bytes of them, or one item whatever its weight. The items listed in early
// (large ones, that would hold up the end) start first, in that order, as
// the budget allows. With one thread, work(i) runs on the calling thread
// right before done(i), in order. done returning false stops the run: no
// further work starts, the items under way finish, and the result is false.
// While the calling thread waits for item i it calls waiting(i) now and
// then (when given), to show how far it has come.
bool RunInOrder(size_t count, unsigned threads, size_t ahead,
                const std::function<void(size_t)>& work, const std::function<bool(size_t)>& done,
                const std::function<void(size_t)>& waiting = nullptr,
                const std::vector<uint64_t>* weights = nullptr, uint64_t budget = 0,
                const std::vector<size_t>* early = nullptr);

// The items of at least EarlyWeight, heaviest first: the ones to start early.
inline constexpr uint64_t EarlyWeight = uint64_t{512} << 10;
std::vector<size_t> HeavyItems(const std::vector<uint64_t>& weights);

// The bytes of input that may be under way at a time.
inline constexpr uint64_t PackBudget = uint64_t{64} << 20;

// One member's bytes, loaded once by whichever of its tasks comes first:
// from the file Source when one is named, otherwise the bytes given.
struct MemberInput {
  std::once_flag Once;
  std::vector<uint8_t> Owned;
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  bool Ok = false;
  std::string Error;  // why not Ok: "cannot open NAME: reason", "cannot read NAME"
};
void LoadMemberInput(MemberInput& input, const std::string& source,
                     const std::vector<uint8_t>& given);
// Gives the memory back once the member is written.
void FreeMemberInput(MemberInput& input);

// False with "cannot open NAME: reason" when the file cannot be opened for
// reading, so that a command can refuse it before it starts to write.
bool CanRead(const std::string& path, std::string& error);

// The size of the member's file, or of the bytes given when it has none (0
// when the file cannot be measured).
uint64_t SourceSize(const std::string& source, size_t given);
