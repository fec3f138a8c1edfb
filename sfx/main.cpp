// QV21U: the self-extractor.
#include "platform/process.h"
#include "sfx/sfx.h"

int main(int argc, char** argv) {
  platform::ProcessInit(argc, argv);
  ParseCommandTail();
}
