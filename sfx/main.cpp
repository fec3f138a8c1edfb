// QV21U: the self-extractor.
#include <string>

#include "kit_version.h"
#include "platform/dos_stdio.h"
#include "platform/drives.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "sfx/sfx.h"

// The kit and version the program was built from, for what(1) and strings(1).
extern const char SelfExtractorBuildInfo[];
[[gnu::used]] const char SelfExtractorBuildInfo[] = "@(#)QV21U " KIT_NAME " " KIT_VERSION;

int main(int argc, char** argv) {
  platform::ProcessInit(argc, argv);
  std::string error;
  if (!platform::DrivesInit(error)) {
    platform::StdWrite(error.c_str());
    platform::StdWrite("\r\n");
    platform::StdFlush();
    platform::EndProgram(7);
  }
  platform::DosMemInit();
  ParseCommandTail();
}
