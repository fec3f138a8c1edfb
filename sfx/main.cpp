// QV21U: the self-extractor.
#include <string>

#include "platform/dos_stdio.h"
#include "platform/drives.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "sfx/sfx.h"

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
