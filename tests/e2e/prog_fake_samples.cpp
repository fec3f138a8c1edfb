// A stand-in for the samples self-extractor: records its arguments and the
// folder it was started in, in SAMPLES.LOG of that folder, and ends with a
// code the installer must not care about.
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  std::FILE* log = std::fopen("SAMPLES.LOG", "w");
  if (!log) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(log, "arg=%s\n", argv[i]);
  char folder[4096];
  if (getcwd(folder, sizeof folder)) std::fprintf(log, "cwd=%s\n", folder);
  std::fclose(log);
  std::printf("samples expanded\n");
  return 7;
}
