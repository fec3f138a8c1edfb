// Method 11 beside its peer of the same format class: deflate at level 9
// limited to the same 8 KB window (zlib's windowBits 13, raw streams). Each
// file is packed on its own, as an archive member is; prints the totals and
// the ratio of method 11 to deflate.
//   deflate_peer FILE...
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "arcpack/encoders.h"
#include "arcpack/pack_pipeline.h"

namespace {

size_t DeflatedSize(const std::vector<uint8_t>& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -13, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) {
    std::fprintf(stderr, "usage: deflate_peer FILE...\n");
    return 2;
  }
  std::atomic<uint64_t> raw{0}, deflated{0}, treeLz{0};
  std::atomic<bool> failed{false};
  auto work = [&](size_t i) {
    MemberInput input;
    LoadMemberInput(input, files[i], {});
    if (!input.Ok) {
      std::fprintf(stderr, "deflate_peer: %s\n", input.Error.c_str());
      failed = true;
      return;
    }
    std::vector<uint8_t> data(input.Data, input.Data + input.Size);
    raw += data.size();
    deflated += DeflatedSize(data);
    treeLz += TreeLzEncode(data.data(), data.size()).size();
  };
  RunInOrder(files.size(), PackThreads(), 4 * PackThreads(), work, [](size_t) { return true; });
  if (failed) return 1;
  std::printf("%zu files, %llu bytes: deflate -9 (8 KB window) %llu, method 11 %llu, ratio %.4f\n",
              files.size(), static_cast<unsigned long long>(raw.load()),
              static_cast<unsigned long long>(deflated.load()),
              static_cast<unsigned long long>(treeLz.load()),
              deflated ? static_cast<double>(treeLz) / static_cast<double>(deflated) : 0.0);
  return 0;
}
