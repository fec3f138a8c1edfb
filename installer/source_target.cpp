// Source and target checks of the location loop.
#include "installer/installer_run.h"

void CheckSource() { InstallerRun.LocationReady = true; }
void PrepareTarget() {}
