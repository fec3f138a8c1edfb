// install: the full-screen installer.
#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "platform/process.h"

// Kept in the program file so that arcpack check can recognise it.
extern const InstallerMarkRecord InstallerMark;
[[gnu::used]] const InstallerMarkRecord InstallerMark = MakeInstallerMark();

int main(int argc, char** argv) {
  platform::ProcessInit(argc, argv);
  InstallerMain();
}
