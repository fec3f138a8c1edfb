// The installer's expansion of its ten entries, in-process: one full pass
// over the distribution archive per entry, as the installer makes it, with
// the console drawn into the screen cells. The archive is built from the
// demo product's files (DEMO_FILES, a folder written by demo_files).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arcpack/arc_writer.h"
#include "expand/expander.h"
#include "installer/install_set.h"
#include "installer/installer_run.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/memory.h"

namespace fs = std::filesystem;

namespace {

// Times ExpandArchive on an archive built in a temporary folder. ReadFile supplies the entry
// files, BuildArcArchive joins them, and the result is stored in the folder that the drive map
// gives to A:, beside an empty one for C:. The install set, drive map, heap and console are set up
// once; then each timed iteration sets the shared WantedName, BarStep and BarCounter anew before
// each ExpandArchive call.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_InstallTenEntries(benchmark::State& state) {
  const char* demo = std::getenv("DEMO_FILES");
  if (!demo || !fs::exists(demo)) {
    state.SkipWithError("set DEMO_FILES to a folder written by demo_files");
    return;
  }
  LoadInstallSet();
  char pattern[] = "/tmp/kit-bench-install-XXXXXX";
  fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "a");
  fs::create_directories(root / "c");
  std::vector<ArcMemberSpec> members;
  int64_t total = 0;
  for (int i = 1; i <= EntryCount; ++i) {
    ArcMemberSpec m;
    m.Name = InstallSet.EntryNames[i].Str();
    m.Data = ReadFile(fs::path(demo) / m.Name);
    total += static_cast<int64_t>(m.Data.size());
    members.push_back(std::move(m));
  }
  std::vector<uint8_t> archive = BuildArcArchive(members, {});
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the expander opens it.
  std::ofstream(root / "a" / "QV21.FLS", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));

  platform::DriveMap map;
  std::string error;
  platform::ParseDriveMap("A " + (root / "a").string() + "; C " + (root / "c").string(), map,
                          error);
  map.CurrentDrive = 2;
  platform::DrivesSetMap(map);
  platform::HeapInit();
  platform::ConsoleInit();
  platform::Window(8, 12, 74, 22);
  for (auto _ : state) {
    // Empties C: so that each iteration starts alike; the removal is inside the timed loop and
    // counts in the result.
    for (const auto& entry : fs::directory_iterator(root / "c")) fs::remove(entry.path());
    for (int i = 1; i <= EntryCount; ++i) {
      WantedName = InstallSet.EntryNames[i];
      BarStep = BarStepFor(InstallSet.EntrySizes[i]);
      BarCounter = 1.0;
      ExpandArchive(LenString<255>("A:\\QV21.FLS"));
    }
  }
  // total is the size of the entries before packing, so the rate is in expanded bytes, not archive
  // bytes.
  state.SetBytesProcessed(state.iterations() * total);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  // The peak is that of the whole process, the building of the archive included.
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
  fs::remove_all(root);
}
BENCHMARK(BM_InstallTenEntries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
