// Decoding speed of shrink and implode in MB/s of output, driven as the
// expander drives them: 32768-byte blocks in, 32768 bytes of room per call.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "expand/implode.h"
#include "expand/shrink.h"

namespace {

constexpr uint16_t Block = 32768;

// Text-like data with some binary noise, about 1 MB.
const std::vector<uint8_t>& Sample() {
  static const std::vector<uint8_t> data = [] {
    static const char* const words[] = {"drawing ", "layer ", "entity ", "QV21 ", "\r\n",
                                        "install ", "0.125 ", "circle ", "line ", "arc "};
    std::mt19937 rng(1);
    std::vector<uint8_t> v;
    while (v.size() < (1u << 20)) {
      const char* w = words[rng() % 10];
      v.insert(v.end(), w, w + std::char_traits<char>::length(w));
      if (rng() % 5 == 0) v.push_back(static_cast<uint8_t>(rng()));
    }
    return v;
  }();
  return data;
}

template <typename Init, typename Decode>
size_t DecodeAll(const std::vector<uint8_t>& stream, std::vector<uint8_t>& work,
                 std::vector<uint8_t>& out, Init init, Decode decode) {
  init(work.data());
  size_t pos = 0, total = 0;
  for (bool done = false; !done;) {
    size_t n = std::min<size_t>(stream.size() - pos, Block);
    bool last = pos + n == stream.size();
    size_t used = 0;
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
  const auto& data = Sample();
  std::vector<uint8_t> stream = ShrinkEncode(data.data(), data.size());
  std::vector<uint8_t> work(40214), out(Block);
  for (auto _ : state) {
    size_t n = DecodeAll(stream, work, out, ShrinkInit, ShrinkDecode);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Shrink);

void BM_Implode(benchmark::State& state) {
  bool big = state.range(0) & 1, literal = state.range(0) & 2;
  const auto& data = Sample();
  std::vector<uint8_t> stream = ImplodeEncode(data.data(), data.size(), big, literal);
  std::vector<uint8_t> work(40214), out(Block);
  auto init = [&](uint8_t* w) { ImplodeInit(w, big, literal); };
  for (auto _ : state) {
    size_t n = DecodeAll(stream, work, out, init, ImplodeDecode);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(std::string(big ? "8k" : "4k") + (literal ? "/3 trees" : "/2 trees"));
}
BENCHMARK(BM_Implode)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
