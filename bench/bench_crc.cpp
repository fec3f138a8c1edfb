// CRC speed over a call's worth of output at a time, as the programs add
// each decoder call's bytes: 4,096 bytes (the self-extractor's room) and
// 32,768 bytes (the expander's).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/corpus.h"
#include "expand/crc.h"

namespace {

template <typename Crc>
void RunCrc(benchmark::State& state, Crc crc) {
  const auto& data = bench_corpus::Text();
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    uint32_t value = 0;
    for (size_t pos = 0; pos + chunk <= data.size(); pos += chunk) {
      value = crc(data.data() + pos, static_cast<uint32_t>(chunk), value);
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (data.size() / chunk * chunk)));
}

void BM_Crc16Arc(benchmark::State& state) {
  RunCrc(state, [](const uint8_t* p, uint32_t n, uint32_t c) -> uint32_t {
    return Crc16Arc(p, n, static_cast<uint16_t>(c));
  });
}
void BM_Crc32Zip(benchmark::State& state) {
  RunCrc(state, [](const uint8_t* p, uint32_t n, uint32_t c) { return Crc32Zip(p, n, c); });
}

BENCHMARK(BM_Crc16Arc)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zip)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
