// Decoding speed of shrink and implode in MB/s of output, driven as the
// expander drives them: 32768-byte blocks in, 32768 bytes of room per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "bench/corpus.h"
#include "expand/implode.h"
#include "expand/shrink.h"

namespace {

constexpr uint16_t Block = 32768;

// Text (0), binary (1) or incompressible (2) input.
const std::vector<uint8_t>& Sample(int64_t kind) {
  return kind == 0   ? bench_corpus::Text()
         : kind == 1 ? bench_corpus::Binary()
                     : bench_corpus::Incompressible();
}

const char* KindName(int64_t kind) {
  return kind == 0 ? "text" : kind == 1 ? "binary" : "incompressible";
}

// Runs one whole stream through a decoder and returns the number of bytes it made. The two counts
// handed to decode go both ways: bytes offered and room free before the call, bytes used and bytes
// written after it.
template <typename Init, typename Decode>
size_t DecodeAll(const std::vector<uint8_t>& stream, std::vector<uint8_t>& work,
                 std::vector<uint8_t>& out, Init init, Decode decode) {
  init(work.data());
  size_t pos = 0, total = 0;
  for (bool done = false; !done;) {
    size_t n = std::min<size_t>(stream.size() - pos, Block);
    bool last = pos + n == stream.size();
    size_t used = 0;
    // The body runs at least once per block, even an empty one. If the input is used up before the
    // decoder is done, the next pass offers 0 bytes with last set, so that output still waiting
    // for room can come out. A 40000-byte stream goes in as 32768 and then 7232 bytes, the second
    // marked last.
    do {
      uint16_t in = static_cast<uint16_t>(n - used), room = Block;
      done = decode(stream.data() + pos + used, in, out.data(), room, work.data(), last);
      used += in;
      total += room;
    } while (!done && used < n);
    pos += n;
  }
  return total;
}

void BM_Shrink(benchmark::State& state) {
  const auto& data = Sample(state.range(0));
  std::vector<uint8_t> stream = ShrinkEncode(data.data(), data.size());
  std::vector<uint8_t> work(40214), out(Block);
  for (auto _ : state) {
    size_t n = DecodeAll(stream, work, out, ShrinkInit, ShrinkDecode);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(KindName(state.range(0)));
}
BENCHMARK(BM_Shrink)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Implode(benchmark::State& state) {
  // Bit 0 of the first argument is big and bit 1 is literal, so 2 is labelled "4k/3 trees" and 3
  // "8k/3 trees".
  bool big = state.range(0) & 1, literal = state.range(0) & 2;
  const auto& data = Sample(state.range(1));
  std::vector<uint8_t> stream = ImplodeEncode(data.data(), data.size(), big, literal);
  std::vector<uint8_t> work(40214), out(Block);
  auto init = [&](uint8_t* w) { ImplodeInit(w, big, literal); };
  for (auto _ : state) {
    size_t n = DecodeAll(stream, work, out, init, ImplodeDecode);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(std::string(KindName(state.range(1))) + (big ? " 8k" : " 4k") +
                 (literal ? "/3 trees" : "/2 trees"));
}
// Eight runs: the four flag pairs, each with text and with binary.
BENCHMARK(BM_Implode)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
