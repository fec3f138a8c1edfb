// Benchmark inputs: the corpora that bench/make_corpora.sh writes into the
// folder named by BENCH_CORPORA (text.dat, binary.dat, incompressible.dat),
// or, without it, generated samples of the same kinds so that a benchmark
// still runs on its own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/sample_data.h"

namespace bench_corpus {

using Bytes = std::vector<uint8_t>;

inline const Bytes& Load(const std::string& kind) {
  static std::map<std::string, Bytes> loaded;
  auto it = loaded.find(kind);
  if (it != loaded.end()) return it->second;
  Bytes data;
  if (const char* dir = std::getenv("BENCH_CORPORA")) {
    std::ifstream in(std::string(dir) + "/" + kind + ".dat", std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (data.empty()) {
    constexpr size_t Size = 8u << 20;
    if (kind == "text")
      data = sample_data::Text(Size, 1);
    else if (kind == "binary")
      data = sample_data::Binary(Size, 2);
    else
      data = sample_data::Random(Size, 3);
  }
  return loaded.emplace(kind, std::move(data)).first->second;
}

inline const Bytes& Text() {
  return Load("text");
}
inline const Bytes& Binary() {
  return Load("binary");
}
inline const Bytes& Incompressible() {
  return Load("incompressible");
}

}  // namespace bench_corpus
