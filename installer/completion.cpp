// Completion: outcome report, diskette #1, main executable, samples, closing screen.
#include "installer/installer_run.h"
#include "platform/process.h"

void FinishInstallation() { platform::EndProgram(0); }
