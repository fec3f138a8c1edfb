/*
 * Runs numbered work on a pool of threads while the calling thread takes the results in order, and
 * loads the input bytes for such work. Workers pick an item under the lock, run it unlocked and
 * mark it finished. The caller waits for its next item, hands it to done, then moves its place on
 * and gives back the item's weight, which lets waiting workers start more. A window on the order
 * and a budget on the weights decide what may start. An input is loaded once, even when several
 * threads ask for it.
 */
#include "arcpack/pack_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// The stable sort keeps items of equal weight in their order: weights 600000, 100, 2000000 and
// 600000 give 2, 0, 3, as item 1 is below EarlyWeight (524288).
std::vector<size_t> HeavyItems(const std::vector<uint64_t>& weights) {
  std::vector<size_t> heavy;
  for (size_t i = 0; i < weights.size(); ++i)
    if (weights[i] >= EarlyWeight) heavy.push_back(i);
  std::stable_sort(heavy.begin(), heavy.end(),
                   [&](size_t a, size_t b) { return weights[a] > weights[b]; });
  return heavy;
}

// A setting that is not wholly a number of 1 or more, such as 0 or 8x, is ignored and the cores
// decide; 100 becomes 64.
unsigned PackThreads() {
  const char* given = std::getenv("ARCPACK_THREADS");
  if (given && *given) {
    char* end = nullptr;
    long n = std::strtol(given, &end, 10);
    if (*end == '\0' && n >= 1) return static_cast<unsigned>(n > 64 ? 64 : n);
  }
  unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores > 64 ? 64 : cores;
}

size_t PackAhead(unsigned threads) {
  return 16 * static_cast<size_t>(threads);
}

namespace {

// What the workers and the calling thread share, under Lock.
struct Schedule {
  std::mutex Lock;
  std::condition_variable WorkerWake;  // room to start another item, or the end
  std::condition_variable CallerWake;  // the item the caller waits for is finished
  size_t Awaited = 0;
  size_t Count = 0;
  size_t Ahead = 0;
  size_t NextToStart = 0;
  size_t NextToFinish = 0;  // the caller's place: every item below it is done
  bool Stopped = false;
  // vector<bool> packs neighbours into shared words, so even the flags of different items may be
  // touched only under Lock.
  std::vector<bool> Finished;
  std::vector<bool> Started;
  std::vector<size_t> Early;  // started first, whatever their place
  size_t NextEarly = 0;
  const std::vector<uint64_t>* Weights = nullptr;
  uint64_t Budget = 0;
  uint64_t Held = 0;  // weight of the items started and not done
};

// An item heavier than the whole budget passes when Held is 0; otherwise it could never start.
bool Fits(const Schedule& s, size_t item) {
  return !s.Weights || s.Held == 0 || s.Held + (*s.Weights)[item] <= s.Budget;
}

// The next item to start, or Count for none yet: one to start early when
// there is room for it, otherwise the next in order within the window.
size_t NextItem(Schedule& s) {
  while (s.NextEarly < s.Early.size() && s.Started[s.Early[s.NextEarly]]) ++s.NextEarly;
  if (s.NextEarly < s.Early.size() && Fits(s, s.Early[s.NextEarly])) return s.Early[s.NextEarly];
  while (s.NextToStart < s.Count && s.Started[s.NextToStart]) ++s.NextToStart;
  if (s.NextToStart >= s.Count || s.NextToStart >= s.NextToFinish + s.Ahead) return s.Count;
  // The item at the caller's place starts even over budget. Items started early give their weight
  // back only after their own done, which comes after this one's, so holding it back could leave
  // both sides waiting for good.
  if (s.NextToStart != s.NextToFinish && !Fits(s, s.NextToStart)) return s.Count;
  return s.NextToStart;
}

bool AllStarted(Schedule& s) {
  while (s.NextToStart < s.Count && s.Started[s.NextToStart]) ++s.NextToStart;
  return s.NextToStart >= s.Count;
}

void Worker(Schedule& s, const std::function<void(size_t)>& work) {
  std::unique_lock<std::mutex> hold(s.Lock);
  for (;;) {
    size_t item = s.Count;
    s.WorkerWake.wait(hold, [&] {
      if (s.Stopped || AllStarted(s)) return true;
      item = NextItem(s);
      return item < s.Count;
    });
    if (s.Stopped || item >= s.Count) return;
    // Claimed before the lock is released, so that no other worker picks the same item.
    s.Started[item] = true;
    if (s.Weights) s.Held += (*s.Weights)[item];
    hold.unlock();
    work(item);
    hold.lock();
    s.Finished[item] = true;
    if (item == s.Awaited) s.CallerWake.notify_one();
  }
}

}  // namespace

bool RunInOrder(size_t count, unsigned threads, size_t ahead,
                const std::function<void(size_t)>& work, const std::function<bool(size_t)>& done,
                const std::function<void(size_t)>& waiting, const std::vector<uint64_t>* weights,
                uint64_t budget, const std::vector<size_t>* early) {
  // Without a pool, the window, weights, early list and waiting play no part.
  if (threads <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      work(i);
      if (!done(i)) return false;
    }
    return true;
  }
  Schedule s;
  s.Count = count;
  s.Ahead = ahead < threads ? threads : ahead;
  s.Finished.assign(count, false);
  s.Started.assign(count, false);
  if (early) s.Early = *early;
  s.Weights = weights;
  s.Budget = budget;
  std::vector<std::thread> pool;
  size_t workers = threads < count ? threads : count;
  for (size_t t = 0; t < workers; ++t) pool.emplace_back(Worker, std::ref(s), std::cref(work));
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    {
      std::unique_lock<std::mutex> hold(s.Lock);
      s.Awaited = i;
      while (!s.Finished[i]) {
        if (waiting) {
          hold.unlock();
          waiting(i);
          hold.lock();
        }
        // The condition is tested under the lock before sleeping, so an item that finished during
        // waiting(i) is not missed. The 100 ms limit brings the loop round to call waiting again.
        s.CallerWake.wait_for(hold, std::chrono::milliseconds(100), [&] { return s.Finished[i]; });
      }
    }
    ok = done(i);
    std::lock_guard<std::mutex> hold(s.Lock);
    s.NextToFinish = i + 1;
    uint64_t freed = s.Weights ? (*s.Weights)[i] : 0;
    // Given back here and not when work ended, because the item holds its memory until done has
    // used it.
    s.Held -= freed;
    if (!ok) s.Stopped = true;
    // One more item may start; a large one done may make room for several.
    if (!ok || freed > s.Budget / 16)
      s.WorkerWake.notify_all();
    else
      s.WorkerWake.notify_one();
  }
  {
    std::lock_guard<std::mutex> hold(s.Lock);
    s.Stopped = true;  // every item is done: the workers still waiting end
    s.WorkerWake.notify_all();
  }
  // The workers refer to s and work, so they must all have ended before this function returns.
  for (std::thread& t : pool) t.join();
  return ok;
}

void LoadMemberInput(MemberInput& input, const std::string& source,
                     const std::vector<uint8_t>& given) {
  std::call_once(input.Once, [&] {
    if (source.empty()) {
      // The bytes are not copied: given must outlive every use of input.Data.
      input.Data = given.data();
      input.Size = given.size();
      input.Ok = true;
      return;
    }
    int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      input.Error = "cannot open " + source + ": " + std::strerror(errno);
      return;
    }
    struct stat info {};
    // The spare byte lets the read that finds the end run without growing the buffer: a 100-byte
    // file gets at least 101 bytes of room, so the read that returns 0 still has space to ask for.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
      input.Owned.reserve(static_cast<size_t>(info.st_size) + 1);
    bool ok = true;
    for (;;) {
      if (input.Owned.size() == input.Owned.capacity())
        input.Owned.reserve(input.Owned.size() * 2 + 65536);
      size_t at = input.Owned.size();
      input.Owned.resize(input.Owned.capacity());
      ssize_t n = read(fd, input.Owned.data() + at, input.Owned.size() - at);
      input.Owned.resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
    }
    close(fd);
    if (!ok) {
      input.Error = "cannot read " + source;
      std::vector<uint8_t>().swap(input.Owned);
      return;
    }
    input.Data = input.Owned.data();
    input.Size = input.Owned.size();
    input.Ok = true;
  });
}

// Once stays spent, so a later LoadMemberInput does not bring the bytes back; call this after the
// last reader.
void FreeMemberInput(MemberInput& input) {
  std::vector<uint8_t>().swap(input.Owned);
  input.Data = nullptr;
  input.Size = 0;
}

bool CanRead(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

uint64_t SourceSize(const std::string& source, size_t given) {
  if (source.empty()) return given;
  struct stat info {};
  return stat(source.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}
