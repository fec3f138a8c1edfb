// Reads a product's description file, checks it and writes the C++ of its
// install set for the build:
//   install_set_gen DESCRIPTION OUT_HEADER OUT_SOURCE
// Every broken rule is reported as "FILE:LINE: error: RULE", and then nothing
// is written and the exit code is 1 (2 for a usage or file error).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "description/set_description.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "install_set_gen: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: install_set_gen DESCRIPTION OUT_HEADER OUT_SOURCE\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: error: cannot read the install set's description file\n",
                 path.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  SetDescription set;
  std::vector<DescriptionError> errors;
  if (!ReadSetDescription(text.str(), set, errors)) {
    for (const DescriptionError& e : errors)
      std::fprintf(stderr, "%s:%d: error: %s\n", path.c_str(), e.Line, e.Rule.c_str());
    return 1;
  }
  if (!WriteText(argv[2], SetValuesHeader(set)) || !WriteText(argv[3], SetValuesSource())) return 2;
  return 0;
}
