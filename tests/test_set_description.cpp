// The install set's description file: a product's values as read, every
// rule a faulty file can break with the line it is reported at, and the
// build's tool reporting file, line and rule.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "description/set_description.h"

namespace fs = std::filesystem;

namespace {

// A made-up product; its texts are UTF-8 as a vendor writes them.
const std::string Good =
    "# Fernhill Mapper\n"
    "[product]\n"
    "version = 2.0\n"
    "notice = \"Fernhill Mapping Works 1994\"\n"
    "archive = FM40.PAK\n"
    "destination = C:\\FERNMAP\n"
    "main executable = FM.EXE\n"
    "samples = yes\n"
    "samples program = \"FMSAMP.EXE\"\n"
    "looking for = \"Searching  \"\n"
    "title colour = 0x2F\n"
    "frame colour = 23\n"
    "\n"
    "[entries]\n"
    "FM.EXE = 120\n"
    "FM.OVL = 40\n"
    "FMFONT.DAT = 8\n"
    "FM.HLP = 20\n"
    "STENCIL.LIB = 15\n"
    "GRID.CFG = 1\n"
    "PLOT.DRV = 6\n"
    "SCREEN.DRV = 4\n"
    "README.TXT = 3\n"
    "FM.INI = 2\n"
    "[Source Help]\n"
    "1 = \" O\xC3\xB9 sont les fichiers ?\"\n"
    "10 = \"last row\"\n"
    "[destination help]\n"
    "1 =   \"  \"quoted\" and C:\\  \"  \n"
    "[closing]\n"
    "1 = \"  Type FM to start.\"\n"
    "7 = \"  Bye\"\n";

// Changes the first place where from stands and leaves later ones alone. If from is not in the
// text the test fails but goes on with the text unchanged, so a row that no longer matches Good
// shows up as such and not as a puzzling missing error.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string result = text;
  const size_t at = result.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) result.replace(at, from.size(), to);
  return result;
}

// Counts the line ends before the first match and adds 1, so "[product]" in Good, with one line
// above it, gives 2. The search is case-sensitive and takes the first match: a marker must be long
// enough not to hit an earlier line. Gives -1 when the marker is absent.
int LineOf(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return -1;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Reads Good once and checks each kind of value, then turns the same values into C++ text, so the
// escaping is tested on strings that went through the code page conversion.
TEST(SetDescription, ReadsAProductsValues) {
  SetDescription set;
  std::vector<DescriptionError> errors;
  // As a Windows editor saves it: a byte order mark and CR LF line ends.
  std::string saved = "\xEF\xBB\xBF";
  // Both arms must have one type, so the single character is made a string too.
  for (char c : Good) saved += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The streamed text is evaluated just when the assertion fails, so errors[0] is not touched
  // after a good read. It does need a failing read to leave at least one error.
  ASSERT_TRUE(ReadSetDescription(saved, set, errors)) << errors[0].Line << ": " << errors[0].Rule;
  EXPECT_EQ(set.Version, "2.0");
  EXPECT_EQ(set.Notice, "Fernhill Mapping Works 1994");
  EXPECT_EQ(set.ArchiveName, "FM40.PAK");
  EXPECT_EQ(set.Destination, "C:\\FERNMAP");
  EXPECT_TRUE(set.SamplesEnabled);
  EXPECT_EQ(set.SamplesProgram, "FMSAMP.EXE");
  // The two blanks after the word are part of the value; without the quotes in the file they could
  // not be told from blanks at the line's end.
  EXPECT_EQ(set.LookingFor, "Searching  ");
  // One colour is given in hexadecimal and the other in decimal, so both forms are covered.
  EXPECT_EQ(set.TitleColour, 0x2F);
  EXPECT_EQ(set.FrameColour, 23);
  // Entries keep the file's order: index 0 is the first line of the section and index 9 the tenth,
  // each with its own size.
  ASSERT_EQ(set.Entries.size(), 10u);
  EXPECT_EQ(set.Entries[0].Name, "FM.EXE");
  EXPECT_EQ(set.Entries[0].SizeKB, 120);
  EXPECT_EQ(set.Entries[9].Name, "FM.INI");
  EXPECT_EQ(set.Entries[9].SizeKB, 2);
  // UTF-8 becomes code page 437; quotes keep blanks and inner quotes; lines
  // not given are empty.
  EXPECT_EQ(set.SourceHelp[0], " O\x97 sont les fichiers ?");
  // Keys count from 1 and indexes from 0, so key 2, which Good leaves out, is index 1 here and key
  // 10 is index 9.
  EXPECT_EQ(set.SourceHelp[1], "");
  EXPECT_EQ(set.SourceHelp[9], "last row");
  // The outermost quotes are taken off and the blanks outside them dropped; what lies between,
  // inner quotes and the final blanks included, stays. A backslash has no special meaning in the
  // description file.
  EXPECT_EQ(set.DestinationHelp[0], "  \"quoted\" and C:\\  ");
  EXPECT_EQ(set.ClosingLines[6], "  Bye");

  // The header is C++ source, so each value is escaped again for a string literal: backslashes and
  // quotes get a backslash, and the code page 437 byte 0x97 becomes octal \227 (2 * 64 + 2 * 8 + 7
  // = 151). An octal escape ends after three digits, whereas a hexadecimal one would swallow
  // following letters such as "a" to "f".
  const std::string header = SetValuesHeader(set);
  EXPECT_NE(header.find("\"C:\\\\FERNMAP\""), std::string::npos) << header;
  EXPECT_NE(header.find("\" O\\227 sont"), std::string::npos) << header;
  EXPECT_NE(header.find("\"  \\\"quoted\\\" and C:\\\\  \""), std::string::npos) << header;
}

// One edit to Good and the error it must cause. To is a std::string because some rows build their
// text; the other members are literals.
struct Fault {
  const char* From;
  std::string To;
  const char* At;  // the text on the line the error names ("" = the file's last line)
  // A part of the message is enough, so a row can leave out the text that another row already
  // checks.
  const char* Rule;
};

// Each row starts from an unchanged Good and makes one edit, so the expected error can be put down
// to that edit.
TEST(SetDescription, NamesTheLineAndTheRuleOfEachFault) {
  // One character more than the 68 the help box shows. A later row uses 68 letters and three
  // blanks, 71 in all, to show that blanks inside the quotes count towards the width.
  const std::string wide(69, 'w');
  // The sizes in Good add up to 219. With FM.EXE at 32700 each size is still in range, but the
  // total is 32700 + 99 = 32799, so that error belongs to the [entries] line and not to one entry.
  // The marker "FM.EXE = 2" carries its value because the bare name would match the main
  // executable's line first.
  const Fault faults[] = {
      // Names are DOS 8.3 names.
      {"archive = FM40.PAK", "archive = FERNHILL4.PAK", "archive",
       "the archive \"FERNHILL4.PAK\" is not a DOS 8.3 name"},
      {"FM.INI = 2", "fm.ini = 2", "fm.ini", "the entry \"fm.ini\" is not a DOS 8.3 name"},
      {"FM.INI = 2", "FM.IN.I = 2", "FM.IN.I", "is not a DOS 8.3 name"},
      {"main executable = FM.EXE", "main executable = FM.EXE.", "main executable",
       "the main executable \"FM.EXE.\" is not a DOS 8.3 name"},
      {"destination = C:\\FERNMAP", "destination = C:FERNMAP", "destination",
       "must be a DOS path of at most 40 characters"},
      {"destination = C:\\FERNMAP", "destination = C:\\FERN\\MAPPINGTOOL", "destination",
       "must be a DOS path"},
      {"samples program = \"FMSAMP.EXE\"", "samples program = \"FMSAMP.EXE \"", "samples program",
       "has more than the 10 characters"},
      {"samples program = \"FMSAMP.EXE\"", "samples program = FM SAMP", "samples program",
       "the samples program \"FM SAMP\" is not a DOS 8.3 name"},
      {"samples program = \"FMSAMP.EXE\"", "samples program = FM40.PAK", "samples program",
       "the archive and the samples program must be two different files"},
      {"archive = FM40.PAK", "archive = install", "archive", "must not be named as the installer"},
      {"main executable = FM.EXE", "main executable = FMX.EXE", "main executable",
       "the main executable FMX.EXE is none of the entries"},
      // Sizes are kilobytes in range.
      {"FM.OVL = 40", "FM.OVL = 0", "FM.OVL", "the size of FM.OVL must be a number of kilobytes"},
      {"FM.OVL = 40", "FM.OVL = 32768", "FM.OVL", "from 1 to 32767"},
      {"FM.OVL = 40", "FM.OVL = 40K", "FM.OVL", "from 1 to 32767"},
      {"FM.OVL = 40", "FM.OVL = 0x28", "FM.OVL", "from 1 to 32767"},
      {"FM.EXE = 120", "FM.EXE = 32700", "[entries]", "the entries add up to 32799 KB"},
      // Exactly ten entries, each once.
      {"FM.INI = 2\n", "", "[entries]", "exactly 10 entries; this one has 9"},
      {"FM.INI = 2\n", "FM.INI = 2\nEXTRA.DAT = 1\n", "EXTRA.DAT",
       "exactly 10 entries; this one has 11"},
      {"FM.INI = 2", "FM.EXE = 2", "FM.EXE = 2", "the entry FM.EXE is given twice (first at line"},
      // The title row's texts.
      {"Fernhill Mapping Works 1994", "Fernhill Mapping Works 94", "notice",
       "exactly 27 characters, the room the title row leaves for it between its blanks; it has "
       "25"},
      {"Fernhill Mapping Works 1994", "Fernhill Mapping Works 1994!", "notice", "it has 28"},
      {"version = 2.0", "version = 2.0.1", "version", "1 to 4 characters"},
      // Texts fit their widths and rows.
      {"10 = \"last row\"", "10 = \"" + wide + "\"", "10 =", "the help box shows 68"},
      {"10 = \"last row\"", "10 = \"" + std::string(68, 'w') + "   \"",
       "10 =", "the help line has 71 characters"},
      {"10 = \"last row\"", "11 = \"last row\"", "11 =", "a help page has 10 rows"},
      {"7 = \"  Bye\"", "8 = \"  Bye\"", "8 =", "the closing screen has 7 lines"},
      {"7 = \"  Bye\"", "7 = \"" + std::string(80, 'b') + "\"",
       "7 =", "the closing line has 80 characters; its row has room for 79"},
      {"looking for = \"Searching  \"", "looking for = \"Now searching for \"", "looking for",
       "more than the 15 characters"},
      {"10 = \"last row\"", "10 = \"last \xE2\x82\xAC\"",
       "10 =", "the character U+20AC has no code page 437 form"},
      {"10 = \"last row\"", "10 = \"last\trow\"", "10 =", "the control character 0x09"},
      {"10 = \"last row\"", "10 = \"last \xC3\"", "10 =", "the text is not UTF-8"},
      // The file's own form.
      {"looking for = \"Searching  \"", "looking for = \"Searching", "looking for",
       "must end with one"},
      {"looking for = \"Searching  \"\n", "", "[product]", "[product] has no \"looking for\""},
      {"frame colour = 23", "frame colour = 23\nframe colour = 24", "frame colour = 24",
       "the key \"frame colour\" is given twice (first at line 12)"},
      {"frame colour = 23", "frame color = 23", "frame color", "unknown key \"frame color\""},
      {"frame colour = 23", "frame colour = 0x100", "frame colour", "a colour is a number"},
      {"samples = yes", "samples = maybe", "samples =", "samples must be yes or no"},
      {"[closing]\n1 = \"  Type FM to start.\"\n7 = \"  Bye\"\n", "", "",
       "the section [closing] is missing"},
      {"[closing]", "[closing lines]", "[closing lines]", "unknown section [closing lines]"},
      {"[closing]", "[closing", "[closing", "a section name must end with \"]\""},
      {"[destination help]", "[source help]", "[source help]\n1 =   \"",
       "the section [source help] is given twice"},
      {"# Fernhill Mapper", "FM.EXE = 3", "FM.EXE = 3", "a value before the first section"},
      {"samples = yes", "samples yes", "samples yes", "a section, a comment or \"key = value\""},
  };
  for (const Fault& fault : faults) {
    const std::string text = Replaced(Good, fault.From, fault.To);
    SCOPED_TRACE(fault.To);
    // A new set and error list for each row, so nothing read or reported for the last one can
    // satisfy this one.
    SetDescription set;
    std::vector<DescriptionError> errors;
    const bool read = ReadSetDescription(text, set, errors);
    ASSERT_FALSE(read);
    // A missing last section has no line of its own and is reported at the end of the file. The
    // text ends with a line end, so the number of line ends is the number of its last line.
    const int line = *fault.At ? LineOf(text, fault.At)
                               : static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    bool found = false;
    std::string all;
    for (const DescriptionError& e : errors) {
      // Line and rule must match in the same error. Further errors beside it are accepted, since
      // one edit may break more than one rule.
      found |= e.Line == line && e.Rule.find(fault.Rule) != std::string::npos;
      all += std::to_string(e.Line) + ": " + e.Rule + "\n";
    }
    EXPECT_TRUE(found) << "wanted " << line << ": " << fault.Rule << "\ngot\n" << all;
  }
}

// The build's tool: file, line and rule on standard error, exit code 1 and
// nothing written for a faulty description; the C++ for a good one.
TEST(SetDescription, ToolReportsFileLineAndRule) {
  // mkdtemp writes the final name over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char pattern[] = "/tmp/kit_setdesc_XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  // Writes the text as the description, runs the tool on it and returns its exit code, or -1 when
  // it did not exit normally. The stream is a temporary, closed at the end of its statement, so
  // the file is complete before the tool starts.
  auto run = [&](const std::string& text, std::string& output) {
    std::ofstream(dir / "product.ini", std::ios::binary) << text;
    // The trailing 2>&1 sends standard error into the pipe, which would otherwise carry standard
    // output alone. The paths are quoted for the shell.
    const std::string command = std::string(KIT_BIN_DIR "/install_set_gen '") +
                                (dir / "product.ini").string() + "' '" + (dir / "v.h").string() +
                                "' '" + (dir / "v.cpp").string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    output.clear();
    char buf[512];
    // Reads until the tool closes its end; without a pipe the loop ends at once.
    for (size_t n; pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    const int status = pipe ? pclose(pipe) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  // Two faults in one file: "12.05" is five characters long and 99999 is over 32767. The edits are
  // made in the opposite order to their lines.
  EXPECT_EQ(run(Replaced(Replaced(Good, "FM.OVL = 40", "FM.OVL = 99999"), "version = 2.0",
                         "version = 12.05"),
                output),
            1);
  const std::string file = (dir / "product.ini").string();
  // The whole output is compared, so both errors must come in line order, 3 before 16, with
  // nothing else printed.
  EXPECT_EQ(output, file + ":3: error: the version must have 1 to 4 characters, the room the " +
                        "title row gives it\n" + file +
                        ":16: error: the size of FM.OVL must be a number of kilobytes from 1 to " +
                        "32767\n");
  EXPECT_FALSE(fs::exists(dir / "v.h"));
  // Runs in the same folder after the failed run, so the two files found below come from this one.
  EXPECT_EQ(run(Good, output), 0) << output;
  EXPECT_TRUE(fs::exists(dir / "v.h"));
  EXPECT_TRUE(fs::exists(dir / "v.cpp"));
  fs::remove_all(dir);
}

}  // namespace
