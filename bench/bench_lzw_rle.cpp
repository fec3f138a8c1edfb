// Method 10 decoding speed in bytes of output per second, called as the
// expander calls it: 32768-byte input blocks and 32768 bytes of room.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/lzw_rle.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t SampleSize = 8u << 20;
constexpr size_t BlockSize = 32768;

Bytes TextLike() {
  static const char* words[] = {"the ",  "drawing ", "layer ",  "of ",      "a ",     "line ",
                                "and ",  "circle ",  "to ",     "point ",   "is ",    "set ",
                                "with ", "polygon ", "scale ",  "text\r\n", "block ", "insert ",
                                "arc ",  "zoom ",    "entity ", "grid ",    "snap ",  "origin "};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < SampleSize) {
    const char* w = words[rng() % 24];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 9 == 0) {
      char num[16];
      int n = std::snprintf(num, sizeof num, "%u.%02u ", static_cast<unsigned>(rng() % 1000),
                            static_cast<unsigned>(rng() % 100));
      out.insert(out.end(), num, num + n);
    }
  }
  out.resize(SampleSize);
  return out;
}

// Records of small counters, flags, padding and a little noise, like an
// executable's tables or a drawing file.
Bytes BinaryLike() {
  std::mt19937 rng(2);
  Bytes out;
  uint32_t x = 0;
  while (out.size() < SampleSize) {
    x += rng() % 7;
    uint8_t rec[16] = {uint8_t(x),
                       uint8_t(x >> 8),
                       uint8_t(x >> 16),
                       0,
                       0x90,
                       uint8_t(rng() % 4),
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       uint8_t(rng()),
                       uint8_t(rng() % 16),
                       0xFF,
                       0xFF};
    out.insert(out.end(), rec, rec + 16);
  }
  out.resize(SampleSize);
  return out;
}

Bytes Incompressible() {
  std::mt19937 rng(3);
  Bytes out(SampleSize);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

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
  static Bytes b = TextLike();
  return b;
}
const Bytes& Binary() {
  static Bytes b = BinaryLike();
  return b;
}
const Bytes& Noise() {
  static Bytes b = Incompressible();
  return b;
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
