// Space plan, file selection and the out-of-room prompt.
#include "installer/installer_run.h"

void PlanSpace() {}
void SelectEntries() {}
void AskNextDiskette() {}
