/*
 * Turns the text of a product description into a SetDescription, and that into C++ source for the
 * build. ReadSetDescription cuts the text into lines; ReadLine follows the section headers and
 * hands each "key = value" to the reader of its section, and CheckWhole then applies the rules
 * that need the whole set. They share one Reader, whose line numbers serve to find repeats, to
 * find what is missing and to place errors. An error does not stop the reading, so one run reports
 * as many as it finds. SetValuesHeader checks nothing itself and relies on a set that was read
 * without errors.
 */
#include "description/set_description.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "installer/install_set.h"
#include "platform/cp437.h"

namespace {

constexpr int MaxKB = 32767;  // the installer adds the sizes up in a 16-bit signed count
constexpr int NoticeLength = 27;
constexpr int HelpRows = 10;
// A help line may hold 70 characters, but the last two have to be blanks because the box shows
// only 68.
constexpr int HelpShown = 68;
constexpr int HelpStored = 70;
constexpr int ClosingRows = 7;
constexpr int ClosingWidth = 79;  // an 80th character would wrap the line end onto a new row

// The wording of what IsDosName accepts; a character added to its list has to be added here too.
const char NameRule[] =
    "up to 8 characters, optionally a dot and up to 3 more, of capitals, digits and "
    "! # $ % & ' ( ) - @ ^ _ ` { } ~";

// The values index Reader::SectionLines, where None takes slot 0, so a new section also needs that
// array to grow.
enum class Section { None, Product, Entries, SourceHelp, DestinationHelp, Closing };

struct SectionName {
  Section Which;
  const char* Name;
};
// Names are in small letters because ReadLine compares them with a lowered header. CheckWhole
// walks the same table to find missing sections, so every section listed here is required.
constexpr SectionName Sections[] = {{Section::Product, "product"},
                                    {Section::Entries, "entries"},
                                    {Section::SourceHelp, "source help"},
                                    {Section::DestinationHelp, "destination help"},
                                    {Section::Closing, "closing"}};

// Each value is an index into KeyNames and Reader::KeyLines, so the order here must be that of
// KeyNames.
enum class Key {
  Version,
  Notice,
  Archive,
  Destination,
  MainExecutable,
  Samples,
  SamplesProgram,
  LookingFor,
  TitleColour,
  FrameColour,
  Count
};
constexpr const char* KeyNames[] = {
    "version", "notice",          "archive",     "destination",  "main executable",
    "samples", "samples program", "looking for", "title colour", "frame colour"};
// Catches a key added to only one of the two lists, but not two names in the wrong order.
static_assert(sizeof KeyNames / sizeof *KeyNames == static_cast<size_t>(Key::Count));

// What is known while reading. Lines count from 1, which leaves 0 free to mean "not given".
struct Reader {
  SetDescription* Set = nullptr;
  std::vector<DescriptionError>* Errors = nullptr;
  Section Current = Section::None;
  int SectionLines[6] = {};             // where each section starts; 0 = not given
  int KeyLines[int(Key::Count)] = {};   // where each product key is; 0 = not given
  // Page 0 is the source help, page 1 the destination help.
  int HelpLines[2][HelpRows] = {};      // the same for the help lines
  int ClosingLineAt[ClosingRows] = {};  // and the closing lines
  // Runs parallel to Set->Entries: the same index means the same entry in both.
  std::vector<int> EntryLines;          // the line of each entry
  int LastLine = 0;
  bool Skipping = false;  // in a section whose header was faulty
};

// Only records the error; the caller decides whether to go on with the line.
void Error(Reader& r, int line, std::string rule) {
  r.Errors->push_back({line, std::move(rule)});
}

// The result is a view into the argument's own characters, valid only as long as they are.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return is taken off the end only, where a file with CR LF line ends leaves it
  // after the split at LF.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Without the cast, a byte of 0x80 or more could reach tolower as a negative number, for which
  // its behaviour is undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A value: the text between double quotes exactly, or the bare text.
bool Unquote(Reader& r, int line, std::string_view value, std::string& text) {
  // Callers pass trimmed text, so quotes are the way to keep blanks at either end of a value.
  // There are no escapes: a double quote further inside is taken as it is.
  if (value.empty() || value.front() != '"') {
    text = value;
    return true;
  }
  // The length test is for a value of one lone quote, which is both its first and its last
  // character.
  if (value.size() < 2 || value.back() != '"') {
    Error(r, line, "a value that starts with a double quote must end with one");
    return false;
  }
  text = value.substr(1, value.size() - 2);
  return true;
}

// UTF-8 to the code page 437 bytes the screens show.
bool ToCp437(Reader& r, int line, std::string_view utf8, std::string& text) {
  // Every character becomes exactly one byte, so the callers can check lengths in screen columns
  // with size() afterwards. On failure, text keeps what was converted before the bad character.
  text.clear();
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<uint8_t>(utf8[i]);
    char32_t code = byte;
    size_t length = 1;
    if (byte >= 0x80) {
      // The lead byte tells the length of the sequence. 0x80 to 0xBF can only continue one, so
      // they give 0 and are refused as a start, as are 0xF8 and above and a sequence cut off by
      // the end of the text.
      length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
      if (length == 0 || byte >= 0xF8 || i + length > utf8.size()) {
        Error(r, line, "the text is not UTF-8");
        return false;
      }
      // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. For C3 A9 the
      // mask is 0x1F, which leaves 3; the loop then makes 3 * 64 + 0x29 = 0xE9.
      code = byte & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) {
          Error(r, line, "the text is not UTF-8");
          return false;
        }
        code = (code << 6) | (next & 0x3F);
      }
    }
    const int cp437 = code < 0x80 ? static_cast<int>(code) : platform::UnicodeToCp437(code);
    // One test for control characters, a tab inside the text among them, and for negative results.
    // The message is then chosen by the code point, not by the result.
    if (cp437 < 0x20 || cp437 == 0x7F) {
      char what[80];
      if (code < 0x80)
        std::snprintf(what, sizeof what, "the text holds the control character 0x%02X",
                      static_cast<unsigned>(code));
      else
        std::snprintf(what, sizeof what, "the character U+%04X has no code page 437 form",
                      static_cast<unsigned>(code));
      Error(r, line, what);
      return false;
    }
    text += static_cast<char>(cp437);
    i += length;
  }
  return true;
}

// Capitals only: a name in small letters is refused, not converted.
bool IsDosName(std::string_view name) {
  static const char* const allowed = "!#$%&'()-@^_`{}~";
  // Only the first dot separates. In "A.B.C" the extension is "B.C", short enough, but its dot is
  // not an allowed character and the loop refuses it.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // "README." is refused: a dot must be followed by an extension.
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (i == dot) continue;
    // strchr also finds the terminating zero of the list, so a zero byte would pass as allowed
    // without the test before it.
    if (!(std::isupper(c) || std::isdigit(c) || (c != 0 && std::strchr(allowed, c)))) return false;
  }
  return true;
}

bool CheckDosName(Reader& r, int line, const char* what, const std::string& name) {
  if (IsDosName(name)) return true;
  Error(r, line, std::string(what) + " \"" + name + "\" is not a DOS 8.3 name: " + NameRule);
  return false;
}

// "C:\", "C:\QV21", "D:\TOOLS\QV": a drive and folders with 8.3 names.
bool IsDosPath(std::string_view path) {
  // The shortest path is a bare root such as "C:\", for which the loop below does not run at all.
  if (path.size() < 3 || !std::isupper(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      path[2] != '\\')
    return false;
  path.remove_prefix(3);
  while (!path.empty()) {
    const size_t slash = path.find('\\');
    // Two backslashes in a row give an empty name here, which IsDosName refuses.
    if (!IsDosName(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    // A backslash at the end, as in "C:\QV\", is refused; only the root ends in one.
    if (path.empty()) return false;
  }
  return true;
}

// DOS takes names that differ only in case as the same file, so repeats and clashes are looked for
// without regard to case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A whole number in decimal, or (when hex) in hexadecimal after 0x.
bool ParseNumber(std::string_view text, long& value, bool hex = false) {
  int base = 10;
  // Even with hex allowed, a number without 0x is decimal: "31" and "0x1F" both give 31. A bare
  // "0x" is too short for the prefix and fails at its x.
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Nine decimal digits make at most 999999999, which fits in a 32-bit long. No sign is accepted,
  // so a result is never negative and callers that allow 0 test only the upper end.
  if (text.empty() || text.size() > 9) return false;
  // From here on value is changed even when the text turns out to be no number, so callers must
  // not use it after a failure.
  value = 0;
  for (char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
    if (digit < 0) return false;
    value = value * base + digit;
  }
  return true;
}

void ReadProductKey(Reader& r, int line, std::string_view keyText, const std::string& text) {
  const std::string name = Lower(keyText);
  int key = 0;
  while (key < int(Key::Count) && name != KeyNames[key]) ++key;
  if (key == int(Key::Count)) {
    Error(r, line, "unknown key \"" + std::string(keyText) + "\" in [product]");
    return;
  }
  // The first value stands; a repeated key is reported and its value dropped.
  if (r.KeyLines[key]) {
    Error(r, line,
          "the key \"" + name + "\" is given twice (first at line " +
              std::to_string(r.KeyLines[key]) + ")");
    return;
  }
  // Noted before the value is checked, so that CheckWhole does not also report a key with a bad
  // value as missing.
  r.KeyLines[key] = line;
  SetDescription& set = *r.Set;
  std::string shown;
  switch (Key(key)) {
    case Key::Version:
      if (!ToCp437(r, line, text, set.Version)) return;
      // Measured after the conversion: an accented letter takes two bytes in the file but counts
      // as one character here.
      if (set.Version.empty() || set.Version.size() > 4)
        Error(r, line, "the version must have 1 to 4 characters, the room the title row gives it");
      return;
    case Key::Notice:
      if (!ToCp437(r, line, text, set.Notice)) return;
      if (set.Notice.size() != NoticeLength)
        Error(r, line,
              "the maker's notice must have exactly 27 characters, the room the title row "
              "leaves for it between its blanks; it has " +
                  std::to_string(set.Notice.size()));
      return;
    case Key::Archive:
      // Stored even if the name is bad; CheckWhole still compares it with the other names on the
      // disk.
      set.ArchiveName = text;
      CheckDosName(r, line, "the archive", text);
      return;
    case Key::Destination:
      set.Destination = text;
      if (text.size() > 40 || !IsDosPath(text))
        Error(r, line,
              "the destination \"" + text +
                  "\" must be a DOS path of at most 40 characters: a drive letter, \":\\\" and "
                  "folders with DOS 8.3 names separated by \"\\\"");
      return;
    case Key::MainExecutable:
      set.MainExecutable = text;
      CheckDosName(r, line, "the main executable", text);
      return;
    case Key::Samples:
      if (Lower(text) == "yes" || Lower(text) == "no")
        set.SamplesEnabled = Lower(text) == "yes";
      else
        Error(r, line, "samples must be yes or no");
      return;
    case Key::SamplesProgram: {
      set.SamplesProgram = text;
      // Blanks at the end are allowed and stay in the stored value, but are no part of the name.
      // "GO.EXE" followed by four blanks uses all 10 characters and is checked as "GO.EXE".
      const size_t end = text.find_last_not_of(' ');
      const std::string name = end == std::string::npos ? "" : text.substr(0, end + 1);
      // A text that is too long gets this error alone, without a second one about its name.
      if (text.size() > 10)
        Error(r, line,
              "the samples program \"" + text +
                  "\" has more than the 10 characters the installer holds for it");
      else
        CheckDosName(r, line, "the samples program", name);
      return;
    }
    case Key::LookingFor:
      if (!ToCp437(r, line, text, set.LookingFor)) return;
      if (set.LookingFor.size() > 15)
        Error(r, line, "the search text has more than the 15 characters the installer holds");
      return;
    case Key::TitleColour:
    case Key::FrameColour: {
      long value = 0;
      if (!ParseNumber(text, value, true) || value > 0xFF) {
        Error(r, line, "a colour is a number from 0 to 255 (0x00 to 0xFF)");
        return;
      }
      (Key(key) == Key::TitleColour ? set.TitleColour : set.FrameColour) = int(value);
      return;
    }
    // Cannot be reached, since an unknown name has returned above; it is here so that the switch
    // names every enumerator.
    case Key::Count:
      return;
  }
}

void ReadEntry(Reader& r, int line, std::string_view keyText, const std::string& text) {
  DescribedEntry entry;
  entry.Name = keyText;
  // A repeat is not added, so it counts neither towards the number of entries nor towards the
  // total size.
  for (size_t i = 0; i < r.Set->Entries.size(); ++i) {
    if (SameName(r.Set->Entries[i].Name, entry.Name)) {
      Error(r, line,
            "the entry " + entry.Name + " is given twice (first at line " +
                std::to_string(r.EntryLines[i]) + ")");
      return;
    }
  }
  CheckDosName(r, line, "the entry", entry.Name);
  long value = 0;
  if (!ParseNumber(text, value) || value < 1 || value > MaxKB) {
    Error(r, line, "the size of " + entry.Name + " must be a number of kilobytes from 1 to 32767");
    value = 0;  // left out of the total, whose rule would only repeat this one
  }
  entry.SizeKB = int(value);
  // Added even with a bad name or size, so that CheckWhole does not also complain about the number
  // of entries. Both lists must grow together.
  r.Set->Entries.push_back(entry);
  r.EntryLines.push_back(line);
}

// A numbered line of a help page or of the closing screen.
void ReadTextLine(Reader& r, int line, std::string_view keyText, const std::string& text) {
  const bool closing = r.Current == Section::Closing;
  const int rows = closing ? ClosingRows : HelpRows;
  long number = 0;
  // The key of such a line is its row number. Rows may come in any order, and one that is not
  // given stays empty without an error.
  if (!ParseNumber(keyText, number) || number < 1 || number > rows) {
    Error(r, line,
          std::string(closing ? "the closing screen has 7 lines" : "a help page has 10 rows") +
              ", numbered 1 to " + std::to_string(rows) + "; \"" + std::string(keyText) +
              "\" is none of them");
    return;
  }
  const int page = r.Current == Section::SourceHelp ? 0 : 1;
  // Refers to the slot itself, so the assignment below marks the row as given.
  int& seen = closing ? r.ClosingLineAt[number - 1] : r.HelpLines[page][number - 1];
  if (seen) {
    Error(r, line,
          "line " + std::to_string(number) + " is given twice (first at line " +
              std::to_string(seen) + ")");
    return;
  }
  // Set before the text is converted, so a second line with this number is a repeat even if the
  // first had a bad character.
  seen = line;
  std::string& target = closing
                            ? r.Set->ClosingLines[number - 1]
                            : (page == 0 ? r.Set->SourceHelp : r.Set->DestinationHelp)[number - 1];
  if (!ToCp437(r, line, text, target)) return;
  if (closing) {
    if (target.size() > ClosingWidth)
      Error(r, line,
            "the closing line has " + std::to_string(target.size()) +
                " characters; its row has room for 79");
    return;
  }
  // The position counts from 0, so 68 is the 69th character. A line of 70 ending in two blanks
  // passes; one of 69 whose last character is visible does not.
  const size_t lastShown = target.find_last_not_of(' ');
  if (target.size() > HelpStored || (lastShown != std::string::npos && lastShown >= HelpShown))
    Error(r, line,
          "the help line has " + std::to_string(target.size()) +
              " characters; the help box shows 68 (70 when the rest are blanks)");
}

void ReadLine(Reader& r, int line, std::string_view raw) {
  const std::string_view text = Trim(raw);
  // A comment takes a whole line. A # or ; after a value belongs to the value.
  if (text.empty() || text.front() == '#' || text.front() == ';') return;
  if (text.front() == '[') {
    // A lone "[" also ends here, so past this test the text has both brackets and the subtraction
    // of 2 cannot go below zero.
    if (text.back() != ']') {
      Error(r, line, "a section name must end with \"]\"");
      // Leaving the old section keeps the values that follow from being read into it. Skipping is
      // never cleared, and need not be: it is looked at only while Current is None, which after
      // the first header happens only through a faulty one.
      r.Current = Section::None;
      r.Skipping = true;
      return;
    }
    const std::string name = Lower(Trim(text.substr(1, text.size() - 2)));
    for (const SectionName& s : Sections) {
      if (name != s.Name) continue;
      int& start = r.SectionLines[int(s.Which)];
      if (start) {
        Error(r, line,
              "the section [" + name + "] is given twice (first at line " + std::to_string(start) +
                  ")");
        r.Current = Section::None;
        r.Skipping = true;
        return;
      }
      // From now on a second header of this name is refused, even when other sections lie between.
      start = line;
      r.Current = s.Which;
      return;
    }
    Error(r, line,
          "unknown section [" + name +
              "]; the sections are [product], [entries], [source help], [destination help] "
              "and [closing]");
    r.Current = Section::None;
    r.Skipping = true;
    return;
  }
  // The first equals sign splits the line, so a value may hold more of them but a key cannot.
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    Error(r, line, "a line must be a section, a comment or \"key = value\"");
    return;
  }
  const std::string_view key = Trim(text.substr(0, equals));
  std::string value;
  // Blanks around the quotes go in the Trim, those inside them stay.
  if (!Unquote(r, line, Trim(text.substr(equals + 1)), value)) return;
  switch (r.Current) {
    case Section::None:
      // The values of a faulty section header are skipped: its error is reported.
      if (!r.Skipping) Error(r, line, "a value before the first section");
      return;
    case Section::Product:
      ReadProductKey(r, line, key, value);
      return;
    case Section::Entries:
      ReadEntry(r, line, key, value);
      return;
    case Section::SourceHelp:
    case Section::DestinationHelp:
    case Section::Closing:
      ReadTextLine(r, line, key, value);
      return;
  }
}

// The rules that look at the whole set once every line is read.
void CheckWhole(Reader& r) {
  SetDescription& set = *r.Set;
  // A missing section has no line of its own, so it is reported at the last line of the file.
  for (const SectionName& s : Sections) {
    if (!r.SectionLines[int(s.Which)])
      Error(r, r.LastLine, std::string("the section [") + s.Name + "] is missing");
  }
  // Asked only if the section is there; otherwise its absence would bring an error for each of its
  // keys as well.
  if (r.SectionLines[int(Section::Product)]) {
    for (int key = 0; key < int(Key::Count); ++key) {
      if (!r.KeyLines[key])
        Error(r, r.SectionLines[int(Section::Product)],
              std::string("[product] has no \"") + KeyNames[key] + "\"");
    }
  }
  const int entriesAt = r.SectionLines[int(Section::Entries)];
  if (entriesAt) {
    if (set.Entries.size() != EntryCount) {
      // With too many entries the error points at the first surplus one, with too few at the
      // section header.
      Error(r, set.Entries.size() > EntryCount ? r.EntryLines[EntryCount] : entriesAt,
            "the install set has exactly 10 entries; this one has " +
                std::to_string(set.Entries.size()));
    }
    // Sizes that were refused count as 0 here. Two entries of 20000 KB each pass on their own but
    // fail together at 40000.
    long total = 0;
    for (const DescribedEntry& entry : set.Entries) total += entry.SizeKB;
    if (total > MaxKB)
      Error(r, entriesAt,
            "the entries add up to " + std::to_string(total) +
                " KB, more than the 32767 KB the installer counts");
  }
  const int mainAt = r.KeyLines[int(Key::MainExecutable)];
  // Skipped when the entries are missing or the name is already refused, since the error would
  // only follow from that one. The comparison is exact, as valid names have capitals only.
  if (mainAt && entriesAt && IsDosName(set.MainExecutable)) {
    bool found = false;
    for (const DescribedEntry& entry : set.Entries) found |= entry.Name == set.MainExecutable;
    if (!found)
      Error(r, mainAt,
            "the main executable " + set.MainExecutable +
                " is none of the entries, so no installation would bring it");
  }
  // The disk holds install, the archive and the samples program side by side.
  const int archiveAt = r.KeyLines[int(Key::Archive)];
  // Works on a copy without the blanks at the end; the set keeps them for the installer.
  const int samplesAt = r.KeyLines[int(Key::SamplesProgram)];
  std::string samplesName = set.SamplesProgram;
  while (!samplesName.empty() && samplesName.back() == ' ') samplesName.pop_back();
  // Only the bare name clashes: "INSTALL.DAT" is allowed.
  if (archiveAt && SameName(set.ArchiveName, "INSTALL"))
    Error(r, archiveAt, "the archive must not be named as the installer, INSTALL");
  if (samplesAt && SameName(samplesName, "INSTALL"))
    Error(r, samplesAt, "the samples program must not be named as the installer, INSTALL");
  if (archiveAt && samplesAt && SameName(samplesName, set.ArchiveName))
    Error(r, archiveAt > samplesAt ? archiveAt : samplesAt,
          "the archive and the samples program must be two different files");
}

// Writes text as a C++ string literal in plain ASCII, so code page 437 bytes do not depend on the
// encoding the compiler assumes for the source.
void AppendLiteral(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escape[8];
      // An octal escape ends after three digits at the latest, so with all three written, a digit
      // that follows in the text cannot be taken into it. Byte 0x82 becomes \202.
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  out += '"';
}

// Reads count strings from lines. Empty rows are written too, as "", so that each text keeps its
// place on the screen.
void AppendTexts(std::string& out, const char* field, const std::string* lines, int count) {
  out += std::string("    .") + field + " =\n        {\n";
  for (int i = 0; i < count; ++i) {
    out += "            ";
    AppendLiteral(out, lines[i]);
    out += ",\n";
  }
  out += "        },\n";
}

}  // namespace

bool ReadSetDescription(std::string_view text, SetDescription& set,
                        std::vector<DescriptionError>& errors) {
  // Nothing from an earlier call survives. When this call returns false, the set is only partly
  // filled.
  set = SetDescription{};
  errors.clear();
  Reader r;
  r.Set = &set;
  r.Errors = &errors;
  // A byte order mark, as some editors write one, is no part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int line = 0;
  // A line break at the very end starts no further line, and a last line without one is read all
  // the same.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    ++line;
    ReadLine(r, line, text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  r.LastLine = line > 0 ? line : 1;
  CheckWhole(r);
  // CheckWhole adds its errors last although they may belong to early lines. The sort puts all of
  // them in file order, and being stable it keeps errors of one line in the order they were found.
  std::stable_sort(
      errors.begin(), errors.end(),
      [](const DescriptionError& a, const DescriptionError& b) { return a.Line < b.Line; });
  return errors.empty();
}

// The fields are written as designated initializers, which C++ accepts only in the order the
// members are declared. The calls below must therefore keep to the order of InstallSetValues.
std::string SetValuesHeader(const SetDescription& set) {
  std::string out =
      "// Made by the build from the product's description file; edit that file, not this.\n"
      "#pragma once\n\n"
      "#include \"installer/install_set.h\"\n\n"
      "inline constexpr InstallSetValues DescribedSet = {\n";
  // For text fields; goes through AppendLiteral so that quotes, backslashes and bytes outside
  // ASCII survive in the generated source.
  auto text = [&](const char* field, std::string_view value) {
    out += std::string("    .") + field + " = ";
    AppendLiteral(out, value);
    out += ",\n";
  };
  auto number = [&](const char* field, int value) {
    out += std::string("    .") + field + " = " + std::to_string(value) + ",\n";
  };
  text("Version", set.Version);
  text("MakersNotice", set.Notice);
  text("ArchiveName", set.ArchiveName);
  out += "    .Entries =\n        {\n";
  for (const DescribedEntry& entry : set.Entries) {
    out += "            {";
    AppendLiteral(out, entry.Name);
    out += ", " + std::to_string(entry.SizeKB) + "},\n";
  }
  out += "        },\n";
  text("Destination", set.Destination);
  text("MainExecutable", set.MainExecutable);
  number("SamplesEnabled", set.SamplesEnabled ? 1 : 0);
  text("SamplesProgram", set.SamplesProgram);
  text("LookingForText", set.LookingFor);
  number("TitleAttr", set.TitleColour);
  number("FrameAttr", set.FrameColour);
  // The row counts must match the arrays in SetDescription, which AppendTexts cannot check through
  // a pointer.
  AppendTexts(out, "SourceHelp", set.SourceHelp, HelpRows);
  AppendTexts(out, "DestinationHelp", set.DestinationHelp, HelpRows);
  AppendTexts(out, "ClosingLines", set.ClosingLines, ClosingRows);
  out += "};\n";
  return out;
}

// The text is the same for every product; the values come in through the include, so the header
// must be stored under that name. constinit makes the compiler refuse values that would need code
// at start-up.
std::string SetValuesSource() {
  return "// Made by the build from the product's description file.\n"
         "#include \"install_set_values.h\"\n\n"
         "constinit const InstallSetValues BuiltInSet = DescribedSet;\n";
}
