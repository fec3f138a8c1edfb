// The self-extractor's walk over arbitrary bytes: header reads with
// recovery, the first pass, extended records and comments. The input is the
// archive itself; members are passed over instead of extracted, and the
// first byte's low bit answers "Continue?".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/memory.h"
#include "sfx/console_out.h"
#include "sfx/member_walk.h"
#include "sfx/sfx_state.h"

namespace {

int Answer = 'Y';

void Discard(uint8_t) {}
int AnswerKey() {
  return Answer;
}
void PassOver(const char*) {}

std::string InputFile() {
  static std::string path = "/tmp/fuzz_sfx_walk." + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(InputFile().c_str(), "wb");
  if (!file) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  ResetSfx();
  SetConsole(Discard, AnswerKey);
  MemberAction = PassOver;
  Answer = size > 0 && (data[0] & 1) ? 'N' : 'Y';
  platform::DosMemSetTotal(40960);
  platform::DosMemResizeOwn(1024);
  OwnPath own{InputFile(), true};
  ExtractFrom(own, 0, "");
  std::remove(InputFile().c_str());
  return 0;
}
