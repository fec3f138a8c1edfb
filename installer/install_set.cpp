// The install set, loaded from the values the build made from the product's
// description file; the screen positions belong to the location screen's
// fixed layout and are the same for every product.
#include "installer/install_set.h"

InstallSetRecord InstallSet;
const char* const MakersNotice = BuiltInSet.MakersNotice;

void LoadInstallSet() {
  const InstallSetValues& set = BuiltInSet;
  InstallSet = InstallSetRecord{};
  InstallSet.Version = set.Version;
  InstallSet.ArchiveName = set.ArchiveName;
  for (int i = 1; i <= EntryCount; ++i) {
    InstallSet.EntryNames[i] = set.Entries[i - 1].Name;
    InstallSet.EntrySizes[i] = set.Entries[i - 1].SizeKB;
    InstallSet.EntrySelected[i] = 1;
  }
  InstallSet.Locations[1] = "";
  InstallSet.Locations[2] = set.Destination;
  for (int i = 1; i <= 7; ++i) InstallSet.ClosingLines[i] = set.ClosingLines[i - 1];
  InstallSet.MainExecutable = set.MainExecutable;
  InstallSet.SamplesEnabled = set.SamplesEnabled;
  InstallSet.SamplesProgram = set.SamplesProgram;
  for (int line = 1; line <= 10; ++line) {
    InstallSet.HelpPages[1][line] = set.SourceHelp[line - 1];
    InstallSet.HelpPages[2][line] = set.DestinationHelp[line - 1];
    InstallSet.HelpPages[3][line] = " ";  // showing page 3 blanks the help box
  }
  InstallSet.FieldRows[1] = 5;
  InstallSet.FieldRows[2] = 6;
  InstallSet.ColumnAdjust = -1;
  InstallSet.RowAdjust = -1;
  InstallSet.CursorColumnBase = 28;
  InstallSet.TitleAttr = set.TitleAttr;
  InstallSet.FrameAttr = set.FrameAttr;
  InstallSet.LookingForText = set.LookingForText;
}

namespace {
// The record holds the built-in values from the start, in every program and test.
const bool InstallSetLoaded = (LoadInstallSet(), true);
}  // namespace
