// Method 10 decoding speed in bytes of output per second, called as the
// expander calls it: 32768-byte input blocks and 32768 bytes of room.
#include <benchmark/benchmark.h>

#include <vector>

#include "arcpack/encoders.h"
#include "bench/corpus.h"
#include "expand/lzw_rle.h"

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

}  // namespace

BENCHMARK_CAPTURE(DecodeAll, text, &Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAll, binary, &Binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAll, incompressible, &Noise)->Unit(benchmark::kMillisecond);

static void EncodeText(benchmark::State& state) {
  const Bytes& data = Text();
  for (auto _ : state) benchmark::DoNotOptimize(LzwRleEncode(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(EncodeText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
