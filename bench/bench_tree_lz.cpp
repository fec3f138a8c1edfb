// Method 11 decoding speed, called as the expander calls it: 32768-byte
// blocks of input, 32768 bytes of room per call. Figures are output bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "arcpack/encoders.h"
#include "bench/corpus.h"
#include "expand/tree_lz.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t BlockSize = 32768;

const Bytes& TextLike() {
  return bench_corpus::Text();
}
const Bytes& BinaryLike() {
  return bench_corpus::Binary();
}
const Bytes& Incompressible() {
  return bench_corpus::Incompressible();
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

void RunDecode(benchmark::State& state, const Bytes& (*make)(), uint16_t roomSize = BlockSize) {
  const Bytes& data = make();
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
