// Method 10 decoding speed in bytes of output per second, called as the
// expander calls it: 32768-byte input blocks and 32768 bytes of room.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "arcpack/encoders.h"
#include "bench/corpus.h"
#include "expand/lzw_rle.h"
#include "tests/reference_decoders.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t BlockSize = 32768;

void DecodeAll(benchmark::State& state, const Bytes& (*sample)()) {
  const Bytes& data = sample();
  Bytes packed = LzwRleEncode(data.data(), data.size());
  Bytes work(LzwRleWorkBytes);
  Bytes out(BlockSize);
  size_t produced = 0;
  for (auto _ : state) {
    LzwRleInit(work.data());
    size_t pos = 0, block = 0, total = 0;
    bool done = false;
    while (!done) {
      size_t blockLen = std::min(BlockSize, packed.size() - block);
      size_t used = pos - block;
      uint16_t inCount = static_cast<uint16_t>(blockLen - used), outCount = BlockSize;
      done = LzwRleDecode(packed.data() + pos, inCount, out.data(), outCount, work.data(),
                          block + blockLen == packed.size());
      pos += inCount;
      total += outCount;
      benchmark::DoNotOptimize(out.data());
      if (pos == block + blockLen) block = pos;  // the next block is read when this one is used up
    }
    produced = total;
    if (total != data.size()) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

const Bytes& Text() {
  return bench_corpus::Text();
}
const Bytes& Binary() {
  return bench_corpus::Binary();
}
const Bytes& Noise() {
  return bench_corpus::Incompressible();
}

// One code of a member as the plain model decodes it: what the chain walk
// needs to write its string and the entry its update fills.
struct WalkStep {
  int16_t Code;
  uint16_t Length;  // bytes of the code's string
  uint16_t Slot;    // the entry the update fills, 0 for none
  int16_t Prefix;   // the filled entry's Prefix and Suffix
  uint8_t Suffix;
};

std::vector<WalkStep> WalkSteps(const Bytes& packed) {
  std::vector<WalkStep> steps;
  RefLzwModel m;
  RefBits bits{&packed};
  Bytes str;
  int code = 0;
  while (RefLzwReadCode(m, bits, code) && code != 0) {
    // a code above the highest entry stands for the byte 0xFF
    int16_t walked = static_cast<int16_t>(code > m.HighestCode ? -256 : code);
    if (!RefLzwString(m, code, str)) break;
    int slot = RefLzwUpdate(m, code);
    steps.push_back({walked, static_cast<uint16_t>(str.size()), static_cast<uint16_t>(slot),
                     static_cast<int16_t>(m.Prefix[slot]), m.Suffix[slot]});
  }
  return steps;
}

// The least work of any decoder that makes each string by walking its chain:
// with every code, its string's length and each update's slot known in
// advance, only the walk (one dependent Prefix load per byte, the byte and the
// entry's age stored) and the new entry's stores are left; no bit is read, no
// kind told, no slot searched and no byte goes through the run stage.
// DecodeAll on the same data cannot run faster than this.
void WalkOnly(benchmark::State& state, const Bytes& (*sample)()) {
  const Bytes& data = sample();
  std::vector<WalkStep> steps = WalkSteps(LzwRleEncode(data.data(), data.size()));
  Bytes work(LzwRleWorkBytes);
  uint8_t* prefix = work.data() + LzwRlePrefixOffset;
  uint8_t* suffix = work.data() + LzwRleSuffixOffset;
  uint8_t* age = work.data() + LzwRleAgeOffset;
  Bytes out(BlockSize + LzwRleStackBytes);
  for (auto _ : state) {
    size_t at = 0;
    for (const WalkStep& step : steps) {
      if (at + step.Length > BlockSize) at = 0;
      uint8_t* p = out.data() + at + step.Length;
      // Counted by the known length, not ended by the literal the chain ends
      // in: then the loop's last branch does not wait for the chain's loads,
      // and the next string's walk starts while they are under way.
      int16_t c = step.Code;
      for (unsigned n = step.Length - 1u; n; --n) {
        *--p = suffix[c];
        age[c] = 4;
        std::memcpy(&c, prefix + 2 * c, 2);
      }
      *--p = static_cast<uint8_t>(-c - 1);
      at += step.Length;
      if (step.Slot) {
        std::memcpy(prefix + 2 * step.Slot, &step.Prefix, 2);
        suffix[step.Slot] = step.Suffix;
        age[step.Slot] = 2;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK_CAPTURE(DecodeAll, text, &Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAll, binary, &Binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAll, incompressible, &Noise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WalkOnly, text, &Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WalkOnly, binary, &Binary)->Unit(benchmark::kMillisecond);

static void EncodeText(benchmark::State& state) {
  const Bytes& data = Text();
  for (auto _ : state) benchmark::DoNotOptimize(LzwRleEncode(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(EncodeText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
