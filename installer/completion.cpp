// The installer's last phase: the outcome of the archive, the diskette #1
// and main-executable checks, the samples self-extractor and the closing
// screen. It always ends the program.
#include "installer/completion.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "installer/prompt.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "textscreen/textscreen.h"

namespace {

constexpr int16_t MessageRow = 23;
constexpr int SearchLineWidth = 65;
constexpr uint16_t AnyKeySeen = 1;  // LastKey after the disk #2 notice: not Q

void WriteLines(std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) platform::ConWriteLn(line);
}

void EmptyLines(int count) {
  for (int i = 0; i < count; ++i) platform::ConWriteLn();
}

void Beeps(int count) {
  for (int i = 0; i < count; ++i) Beep();
}

// Whether a file can be opened; only its presence matters, so it is opened
// for reading and closed again.
bool FileOpens(std::string_view dosPath) {
  platform::FileHandle handle = platform::NoFile;
  if (platform::DosOpen(dosPath, platform::OpenMode::Read, handle) != 0) return false;
  if (uint16_t code = platform::DosClose(handle)) platform::RunTimeError(code);
  return true;
}

// Kilobytes written right-aligned in width 4, rounded, without decimals.
std::string KilobytesText(double kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%4.0f", kb);
  return text;
}

std::string TwoDigitText(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%2d", value);
  return text;
}

void ListAbandoned() {
  InstallerRun.AdditionalKB = 0;
  platform::ConWriteLn();
  platform::ConWrite("# of Files Not Extracted: ");
  int16_t first = InstallerRun.LastHandled;
  platform::ConWriteLn(first < 2 ? std::string("[ALL]") : "[" + TwoDigitText(11 - first) + "]");
  // The list runs from the entry that did not fit to entry 10.
  for (int entry = first < 1 ? 1 : first; entry <= EntryCount - 1; ++entry) {
    platform::ConWrite(InstallSet.EntryNames[entry].Str() + ", ");
    InstallerRun.AdditionalKB += InstallSet.EntrySizes[entry];
  }
  InstallerRun.AdditionalKB += InstallSet.EntrySizes[EntryCount];
  platform::ConWriteLn(InstallSet.EntryNames[EntryCount]);
  platform::ConWriteLn("Required Additional Space = " + KilobytesText(InstallerRun.AdditionalKB) +
                       "k");
}

std::string FailureText(ExpandOutcome outcome) {
  switch (outcome) {
    case ExpandOutcome::CannotOpen:
      return "Could not open: " + SourceFolder() + InstallSet.ArchiveName.Str();
    case ExpandOutcome::NotFound:
      return "not found in the archive";
    case ExpandOutcome::Unsupported:
      return "packed in a way this program cannot expand";
    case ExpandOutcome::NotCreated:
      return "could not be created in the target";
    case ExpandOutcome::Damaged:
      return "damaged in the archive (CRC mismatch), not installed";
    default:
      return "";
  }
}

// The entries that were handed to the expander and did not arrive, a line
// each. A damaged member was never kept, so none of them is in the target
// as this run left it (an older file of the name stays as it was).
// The last line has no line end, so that the count and all ten lines fit
// the eleven rows of the box.
void ListFailures() {
  platform::ConWriteLn();
  platform::ConWrite("# of Files Not Installed: [" + TwoDigitText(InstallerRun.FailedCount) + "]");
  for (int entry = 1; entry <= EntryCount; ++entry) {
    ExpandOutcome outcome = InstallerRun.EntryOutcome[entry];
    if (!EntryFailed(outcome)) continue;
    platform::ConWriteLn();
    platform::ConWrite(InstallSet.EntryNames[entry].Str() + " - " + FailureText(outcome));
  }
}

// An installation with entries that did not install ends after their
// report, with its own exit code: the diskette #1 prompt, the samples and
// the closing screen would all read as success. The report stays on the
// screen.
[[noreturn]] void EndIncomplete() {
  if (InstallerRun.Abandoned) ListAbandoned();
  ListFailures();
  WaitForEsc("ERROR! With Installation", MessageRow);
  platform::EndProgram(IncompleteExitCode);
}

// The start of the samples program failed: how to extract its files by hand.
void ReportStartFailure(const std::string& s) {
  platform::ConWriteLn();
  WriteLines({"      ** Attention **", "-------------------------------",
              "The sample worksheets and the documentation were NOT extracted!",
              "It could be due to insufficient memory, or because you are trying",
              "to install this DOS program under Win95!", "", "To install these additional files:",
              "", "   1. Go to the DOS prompt (NOT to a DOS Window in Win95!!!!!)",
              "      (from the main Win95 screen select Start, Shut Down, and",
              "       Restart the Computer in MS-DOS mode)",
              "   2. Change to the Drive/Directory where the program was installed",
              "   3. Copy the file " + s + " from the original diskette or directory",
              "      to the current directory.",
              "   4. Type " + s + " press ENTER anf follow the on-screen instructions.", "",
              "Alternatively, go to the DOS prompt (NOT a DOS Window in Win95!)",
              "and perform the whole installation process again!"});
  Beeps(3);
}

// The user gave up the search: where the samples program's files would come from.
[[noreturn]] void ReportSamplesNotFound(const std::string& s) {
  EmptyLines(3);
  WriteLines({" ** Error **", " The " + s + "  file was not found.  The files contained in it ",
              " were NOT Extracted.  Locate the disk with " + s + " place it ",
              " in a drive, and at the DOS prompt type,  A:" + s + " if the disk",
              " is in drive A, or B:" + s + " if the disk is in drive B, etc. ",
              " and press [ENTER]"});
  WaitForEsc("Sample Worksheets Not Found", MessageRow);
  ShowFinishedScreen();
  platform::EndProgram(0);
}

// Looks for the samples program in the source folder until it is found or
// the user presses Q.
void SearchSamplesProgram(const std::string& programPath) {
  for (;;) {
    platform::GotoXY(2, platform::WhereY() - 1);
    std::string line =
        InstallSet.LookingForText.Str() + programPath + InstallerRun.SampleStatus.Str();
    platform::ConWriteLn(PadRight(ScreenText(line), SearchLineWidth));
    if (UpperLetter(static_cast<char>(LastKey & 0xFF)) == 'Q')
      ReportSamplesNotFound(InstallSet.SamplesProgram.Str());
    bool found = FileOpens(programPath);
    InstallerRun.SampleStatus = "  Not Found...";
    if (found) return;
    platform::ConWrite(" Press Any Key to Continue, Press Q to Quit: ");
    Beep();
    ReadKeyCode(LastKey);
    platform::ConWriteChar(static_cast<uint8_t>(UpperLetter(static_cast<char>(LastKey & 0xFF))));
  }
}

}  // namespace

void WaitForDisketteOne() {
  for (;;) {
    InstallerRun.SkipFinal = !FileOpens(InstallSet.EntryNames[1]);
    if (!InstallerRun.SkipFinal) return;
    platform::ConWriteLn();
    platform::ConWriteLn("* If Installing on Diskettes, Place Diskette #1 in Target Drive");
    platform::ConWrite("* Press  C  to Continue, or  Q  to Quit:  ");
    if (UpperLetter(ReadChoiceKey("CQ")) == 'Q') platform::EndProgram(0);
    EmptyLines(2);
  }
}

void CheckMainExecutable() {
  platform::ClrScr();
  platform::ConWriteLn();
  if (FileOpens(InstallSet.MainExecutable)) return;
  platform::ConWriteLn("File " + InstallSet.MainExecutable.Str() +
                       " Not Found.  Check Installation or Re-Install.");
  WaitForEsc("Main Executable file Not Found", MessageRow);
  InstallerRun.SkipFinal = true;
}

void RunSamples() {
  if (InstallSet.SamplesEnabled != 1) return;
  EmptyLines(2);
  platform::ConWriteLn(" If you are installing from 5.25\" (360k) disks, Insert Disk #2");
  Beep();
  platform::ConWrite(" Press Any Key to Continue...");
  ReadKeyCode(LastKey);
  platform::GotoXY(1, platform::WhereY());
  platform::ClrEol();
  LastKey = AnyKeySeen;
  EmptyLines(2);

  InstallSet.SamplesProgram = UpperText(InstallSet.SamplesProgram);
  std::string programPath = SourceFolder() + InstallSet.SamplesProgram.Str();
  SearchSamplesProgram(programPath);

  platform::Window(1, 1, 80, 25);
  platform::TextColor(7);
  platform::TextBackground(0);
  platform::ClrScr();
  int exitCode = 0;  // the program's own outcome is its to report
  if (platform::RunChild(programPath, " " + InstallSet.Locations[2].Str(), exitCode) != 0)
    ReportStartFailure(InstallSet.SamplesProgram.Str());
  platform::ConWriteLn();
  Beeps(3);
  platform::ConWrite("Press Any Key to Continue...");
  ReadKeyCode(LastKey);
}

void ShowFinishedScreen() {
  platform::TextColor(7);
  platform::TextBackground(0);
  platform::Window(1, 1, 80, 25);
  platform::ClrScr();
  WriteLines({"", "Finished...", "~~~~~~~~~~~", ""});
  for (int line = 1; line <= 7; ++line) platform::ConWriteLn(InstallSet.ClosingLines[line]);
  EmptyLines(3);
  platform::GotoXY(1, 23);
  platform::ConWriteLn(" ");
}

void FinishInstallation() {
  platform::ConWriteLn();
  platform::ConWriteLn("Finished with Archive: " + InstallSet.ArchiveName.Str() + "...");
  if (InstallerRun.FailedCount > 0) EndIncomplete();
  if (InstallerRun.Abandoned) {
    ListAbandoned();
    WaitForEsc("ERROR! With Installation", MessageRow);
  } else {
    WaitForEsc("Installation Completed", MessageRow);
  }
  platform::ConWriteLn();

  if (InstallerRun.LastHandled == 1)
    InstallerRun.SkipFinal = true;
  else
    WaitForDisketteOne();
  if (!InstallerRun.SkipFinal) {
    CheckMainExecutable();
    RunSamples();  // also when the main executable is missing
  }
  if (InstallerRun.SkipFinal) {
    platform::Window(1, 1, 80, 25);
    platform::TextColor(0);
    platform::TextBackground(0);
    platform::ClrScr();
  } else {
    ShowFinishedScreen();
  }
  platform::GotoXY(1, 23);
  platform::ConWriteLn();
  platform::EndProgram(0);
}
