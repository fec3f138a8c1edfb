// The built-in install set: the product's archive, files, texts and screen
// positions.
#include "installer/install_set.h"

InstallSetRecord InstallSet;
const char MakersNotice[] = "Built with the install kit.";
static_assert(sizeof(MakersNotice) - 1 == 27, "the title row leaves 27 characters for the notice");

namespace {

constexpr const char* SourceHelp[10] = {
    " Specify the Disk Drive and Directory where the original (source)  ",
    " copy of the program is located.  Usually, the installation program",
    " is started from the original diskette, so this field should already",
    " contain the correct drive and directory.   For example,             ",
    "  ",
    "   1. If the original diskette is currently in drive A, then this ",
    "      field should be  A:\\",
    "  ",
    "   2. If the original diskette is currently in drive B, then this ",
    "      field should be  B:\\",
};

constexpr const char* DestinationHelp[10] = {
    " Specify the Drive and directory to install the program on.  If the  ",
    " specified directory does not exist, it will be created.    ",
    "  ",
    " NOTE-1:  Multilevel directories will not be created.  For example,  ",
    " if a directory C:\\AS exists and C:\\AS\\PROG is specified, then the   ",
    " sub-directory C:\\AS\\PROG will be created.  If C:\\AS does not exist, ",
    " then C:\\AS\\PROG will not be created!  ",
    "  ",
    " NOTE-2:  The user will be prompted before any files in the selected ",
    " target directory will be over-written.                               ",
};

constexpr const char* Closing[8] = {
    "",
    "  If the installation process was successful, you should already be",
    "  at the Corvane Drive/Directory.  If Not, make sure you go ",
    "  to the Directory where the program was installed.  Then, at the DOS",
    "  prompt type  QV  and  Press [ENTER]  to start the program. ",
    "  ",
    "  (See the READ.ME file on the Corvane disk for last minute info!)",
    "  ",
};

}  // namespace

void LoadInstallSet() {
  InstallSet = InstallSetRecord{};
  InstallSet.Version = "3.51";
  InstallSet.ArchiveName = BuiltInArchiveName;
  for (int i = 1; i <= EntryCount; ++i) {
    InstallSet.EntryNames[i] = BuiltInEntries[i].Name;
    InstallSet.EntrySizes[i] = BuiltInEntries[i].SizeKB;
    InstallSet.EntrySelected[i] = 1;
  }
  InstallSet.Locations[1] = "";
  InstallSet.Locations[2] = "C:\\QV21";
  for (int i = 1; i <= 7; ++i) InstallSet.ClosingLines[i] = Closing[i];
  InstallSet.MainExecutable = "QV.EXE";
  InstallSet.SamplesEnabled = 1;
  InstallSet.SamplesProgram = BuiltInSamplesProgram;
  for (int line = 1; line <= 10; ++line) {
    InstallSet.HelpPages[1][line] = SourceHelp[line - 1];
    InstallSet.HelpPages[2][line] = DestinationHelp[line - 1];
    InstallSet.HelpPages[3][line] = " ";
  }
  InstallSet.FieldRows[1] = 5;
  InstallSet.FieldRows[2] = 6;
  InstallSet.ColumnAdjust = -1;
  InstallSet.RowAdjust = -1;
  InstallSet.CursorColumnBase = 28;
  InstallSet.TitleAttr = 0x4E;
  InstallSet.FrameAttr = 0x1E;
  InstallSet.LookingForText = "Looking for  ";
}

namespace {
// The record holds the built-in values from the start, in every program and test.
const bool InstallSetLoaded = (LoadInstallSet(), true);
}  // namespace
