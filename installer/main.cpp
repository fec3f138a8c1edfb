// install: the full-screen installer.
#include "installer/installer_run.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::ProcessInit(argc, argv);
  InstallerMain();
}
