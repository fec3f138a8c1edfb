// Method 11 decoding speed, called as the expander calls it: 32768-byte
// blocks of input, 32768 bytes of room per call. Figures are output bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/tree_lz.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t InputSize = 8 << 20;
constexpr uint16_t BlockSize = 32768;

Bytes TextLike() {
  static const char* const words[] = {
      "the ",   "drawing ", "layer ",  "of ",     "and ",     "a ",    "line ", "to ",
      "point ", "is ",      "in ",     "circle ", "arc ",     "text ", "for ",  "with ",
      "scale ", "block ",   "insert ", "entity ", "command ", "menu ", "\r\n",  "grid ",
      "snap ",  "zoom ",    "pan ",    "view ",   "plot ",    "file ", "save ", "edit "};
  std::mt19937 rng(1);
  std::geometric_distribution<int> pick(0.12);
  Bytes out;
  while (out.size() < InputSize) {
    const char* w = words[std::min(pick(rng), 31)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(InputSize);
  return out;
}

Bytes BinaryLike() {
  std::mt19937 rng(2);
  Bytes out;
  for (uint32_t i = 0; out.size() < InputSize; ++i) {
    uint32_t x = i * 7 + rng() % 4, y = (i / 16) * 3;
    uint8_t rec[12] = {static_cast<uint8_t>(i & 7),
                       0,
                       static_cast<uint8_t>(x),
                       static_cast<uint8_t>(x >> 8),
                       static_cast<uint8_t>(y),
                       static_cast<uint8_t>(y >> 8),
                       0xFF,
                       0,
                       static_cast<uint8_t>(rng() % 3),
                       0,
                       0,
                       0x40};
    out.insert(out.end(), rec, rec + sizeof rec);
  }
  out.resize(InputSize);
  return out;
}

Bytes Incompressible() {
  std::mt19937 rng(3);
  Bytes out(InputSize);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Decodes a whole member block by block; returns the bytes produced. The
// last block is offered until the decoder is done.
size_t DecodeAll(const Bytes& packed, uint8_t* work, uint8_t* room, uint16_t roomSize) {
  TreeLzInit(work);
  size_t pos = 0, produced = 0;
  bool done = false;
  while (!done) {
    size_t block = std::min<size_t>(BlockSize, packed.size() - pos);
    bool last = pos + block == packed.size();
    size_t used = 0;
    while (!done && (used < block || last)) {
      uint16_t in = static_cast<uint16_t>(block - used), out = roomSize;
      done = TreeLzDecode(packed.data() + pos + used, in, room, out, work, last);
      used += in;
      produced += out;
      benchmark::DoNotOptimize(room[0]);
    }
    pos += block;
  }
  return produced;
}

void RunDecode(benchmark::State& state, Bytes (*make)(), uint16_t roomSize = BlockSize) {
  Bytes data = make();
  Bytes packed = TreeLzEncode(data.data(), data.size());
  std::vector<uint8_t> work(TreeLzWorkBytes), room(BlockSize);
  size_t produced = 0;
  for (auto _ : state) produced = DecodeAll(packed, work.data(), room.data(), roomSize);
  if (produced != data.size()) state.SkipWithError("output size differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

void BM_TreeLzDecodeText(benchmark::State& s) {
  RunDecode(s, TextLike);
}
void BM_TreeLzDecodeBinary(benchmark::State& s) {
  RunDecode(s, BinaryLike);
}
void BM_TreeLzDecodeIncompressible(benchmark::State& s) {
  RunDecode(s, Incompressible);
}

// As the self-extractor calls it: 4096 bytes of room.
void BM_TreeLzDecodeTextRoom4096(benchmark::State& s) {
  RunDecode(s, TextLike, 4096);
}

BENCHMARK(BM_TreeLzDecodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeLzDecodeBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeLzDecodeIncompressible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeLzDecodeTextRoom4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
