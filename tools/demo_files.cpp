// Writes the demo product's files: the ten files of the install set, sample
// drawings and a manual. The contents are made up but shaped like the real
// thing (code, images, fonts, help text), so that the archives compress the
// way a product's would. The same output every run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Fills a directory with made-up product files, driven by a table in main that pairs a name and
// size with a maker function. The makers append generated pieces until the size is reached, then
// cut to the exact length. They draw from one shared Seed that is not reset between files, so
// changing the table's order, a size or the number of Next calls alters the contents of later
// files too.
uint32_t Seed = 12345;
// A linear congruential generator modulo 2^32. Its lowest bits repeat after very few steps, so
// they are dropped and 24 bits are returned.
uint32_t Next() {
  Seed = Seed * 1103515245u + 12345u;
  return Seed >> 8;
}

// Lower-case first letters are required, because Sentence capitalises by subtracting 32.
const char* const Words[] = {"drawing", "layer",  "line",  "arc",    "circle", "point",  "grid",
                             "snap",    "zoom",   "pan",   "select", "move",   "copy",   "rotate",
                             "scale",   "mirror", "text",  "font",   "symbol", "hatch",  "pattern",
                             "plot",    "print",  "file",  "the",    "a",      "of",     "to",
                             "and",     "is",     "with",  "press",  "enter",  "escape", "menu",
                             "command", "option", "value", "angle",  "length"};

std::string Sentence() {
  std::string s;
  // 5 to 14 words.
  int n = 5 + static_cast<int>(Next() % 10);
  for (int i = 0; i < n; ++i) {
    s += Words[Next() % (sizeof Words / sizeof *Words)];
    s += i + 1 < n ? " " : ".";
  }
  // ASCII only: 'd' is 100 and becomes 68, 'D'. The string is not empty, since n is at least 5.
  s[0] = static_cast<char>(s[0] - 32);
  return s;
}

std::vector<uint8_t> TextFile(size_t size) {
  std::vector<uint8_t> out;
  while (out.size() < size) {
    std::string line = Sentence() + "\r\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  // The last line usually overshoots, so the file may end in the middle of a word.
  out.resize(size);
  return out;
}

// Code-like bytes: recurring instruction patterns with varying operands.
std::vector<uint8_t> CodeFile(size_t size) {
  static const uint8_t patterns[][6] = {{0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10},
                                        {0x8B, 0x46, 0x04, 0x50, 0xE8, 0x00},
                                        {0x89, 0x46, 0xFE, 0xEB, 0x05, 0x90},
                                        {0x5D, 0xC3, 0x90, 0x90, 0xB8, 0x01}};
  std::vector<uint8_t> out = {'M', 'Z'};
  while (out.size() < size) {
    uint32_t r = Next();
    // About one step in seven adds a single random byte, which shifts the patterns against each
    // other.
    if (r % 7 == 0) {
      out.push_back(static_cast<uint8_t>(Next()));
    } else {
      const uint8_t* p = patterns[r % 4];
      out.insert(out.end(), p, p + 6);
      // The operand uses bits 12-19 of r, apart from the two low bits that pick the pattern.
      out.push_back(static_cast<uint8_t>(r >> 12));
    }
  }
  out.resize(size);
  return out;
}

// Image-like bytes: long runs of a few colours.
std::vector<uint8_t> ImageFile(size_t size) {
  std::vector<uint8_t> out;
  while (out.size() < size) {
    // Runs of 1 to 40 bytes; neighbouring runs can draw the same colour and merge.
    size_t run = 1 + Next() % 40;
    uint8_t colour = static_cast<uint8_t>(Next() % 6);
    out.insert(out.end(), run, colour);
  }
  out.resize(size);
  return out;
}

// Font- and table-like bytes: small records with a counter.
std::vector<uint8_t> TableFile(size_t size) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; out.size() < size; ++i) {
    // The counter is stored low byte first: record 300 begins 0x2C, 0x01. Values in braces are
    // evaluated left to right, so the two Next calls have a fixed order.
    uint8_t record[8] = {
        static_cast<uint8_t>(i),           static_cast<uint8_t>(i >> 8),      0x00, 0x10,
        static_cast<uint8_t>(Next() % 16), static_cast<uint8_t>(Next() % 16), 0xFF, 0x00};
    out.insert(out.end(), record, record + 8);
  }
  out.resize(size);
  return out;
}

bool Write(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Closing flushes the buffer and can fail on a full disk, so its result counts. It comes first
  // in the test so that the file is closed after a short write too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fputs("usage: demo_files DIR\nWrites the demo product's files into DIR and DIR/SAMPLES.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  std::string dir = argv[1];
  // A failure here is not reported at once; it shows when a file cannot be opened in the missing
  // directory.
  std::error_code ignored;
  std::filesystem::create_directories(dir + "/SAMPLES", ignored);
  // Sizes a little under the install set's kilobytes, so that each fits.
  struct {
    const char* Name;
    size_t Size;
    std::vector<uint8_t> (*Make)(size_t);
  } const files[] = {
      {"QV.EXE", 345 * 1024 - 200, CodeFile},
      {"QV.PCX", 12 * 1024 - 100, ImageFile},
      {"QV.PAT", 3 * 1024 - 50, TableFile},
      {"QV.LIN", 1 * 1024 - 24, TableFile},
      {"QV.HLP", 35 * 1024 - 300, TextFile},
      {"KELDA.FNT", 3 * 1024 - 10, TableFile},
      {"TARNE.FNT", 5 * 1024 - 80, TableFile},
      {"MOTIFS.SYM", 26 * 1024 - 90, TableFile},
      {"KELDA.FOT", 7 * 1024 - 40, TableFile},
      {"QV.CFG", 5 * 1024 - 500, TextFile},
      {"SAMPLES/HOUSE.QV", 9000, TableFile},
      {"SAMPLES/GEAR.QV", 14000, TableFile},
      {"SAMPLES/SITEPLAN.QV", 21000, TableFile},
      {"MANUAL.TXT", 60000, TextFile},
      {"READ.ME", 2000, TextFile},
  };
  for (const auto& file : files) {
    std::string path = dir + "/" + file.Name;
    // Stops at the first failure; files already written stay.
    if (!Write(path, file.Make(file.Size))) {
      std::fprintf(stderr, "demo_files: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
