// Drives a decoder of the kit's decoder contract over a whole member with
// chosen input and room sizes, as the expanders do, so that tests can check
// that every way of feeding it gives the same output.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using DecodeFn = bool (*)(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, bool);

struct DecodeRun {
  std::vector<uint8_t> Output;
  bool Done = false;
  int Calls = 0;
};

// inChunk/room of 0 mean random sizes from 1 to 4096 (seeded); the room is
// never below minRoom. Stops after maxCalls decoder calls (a hang guard).
inline DecodeRun DriveDecoder(DecodeFn decode, const std::function<void(uint8_t*)>& init,
                              const std::vector<uint8_t>& input, size_t workSize, int inChunk,
                              int room, int minRoom = 1, unsigned seed = 1,
                              int maxCalls = 50'000'000) {
  std::vector<uint8_t> work(workSize, 0xA5);
  init(work.data());
  std::mt19937 rng(seed);
  auto pick = [&](int fixed) {
    return fixed > 0 ? fixed : static_cast<int>(std::uniform_int_distribution<int>(1, 4096)(rng));
  };
  DecodeRun run;
  size_t pos = 0;
  std::vector<uint8_t> out;
  while (!run.Done && run.Calls < maxCalls) {
    size_t avail = input.size() - pos;
    size_t chunk = std::min<size_t>(avail, static_cast<size_t>(pick(inChunk)));
    bool last = pos + chunk == input.size();
    uint16_t inCount = static_cast<uint16_t>(chunk);
    int r = std::max(pick(room), minRoom);
    out.assign(static_cast<size_t>(r), 0);
    uint16_t outCount = static_cast<uint16_t>(r);
    run.Done = decode(input.data() + pos, inCount, out.data(), outCount, work.data(), last);
    ++run.Calls;
    pos += inCount;
    run.Output.insert(run.Output.end(), out.begin(), out.begin() + outCount);
    if (!run.Done && inCount == 0 && outCount == 0 && chunk == avail && last && chunk == 0) {
      // No input left, nothing produced, not done: the decoder would spin.
      break;
    }
  }
  return run;
}
