// install: the full-screen installer. Exit codes: 0 whenever it ends by
// itself, 2 when the expander lacks memory, the number of a run-time error
// (100 a short read, 101 a full disk, else the DOS error), and 130, 129 or
// 143 after the interrupt key, a hang-up or a request to terminate.
#include "install_set_values.h"
#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "kit_version.h"
#include "platform/process.h"

// Kept in the program file so that arcpack check can recognise it.
extern const InstallerMarkRecord InstallerMark;
[[gnu::used]] const InstallerMarkRecord InstallerMark = MakeInstallerMark(DescribedSet);
// The kit and version the program was built from, for what(1) and strings(1).
extern const char InstallerBuildInfo[];
[[gnu::used]] const char InstallerBuildInfo[] = "@(#)install " KIT_NAME " " KIT_VERSION;

int main(int argc, char** argv) {
  platform::ProcessInit(argc, argv);
  InstallerMain();
}
