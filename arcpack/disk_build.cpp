/*
 * Builds a distribution disk of three files (installer, archive of the install set, self-extractor
 * with the samples) and then checks the result. DiskCommand parses the options, and PrepareDisk
 * makes the three files in memory from checked inputs, so a bad input is found before the disk
 * folder is touched. DiskCommand then makes sure that no output would replace an input, writes the
 * files and has the finished folder checked. A usageFault flag travels with the error text and
 * decides between exit code 2 and 3.
 */
#include "arcpack/disk_build.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "arcpack/arc_writer.h"
#include "arcpack/cli_util.h"
#include "arcpack/commands.h"
#include "arcpack/disk_check.h"
#include "arcpack/input_files.h"
#include "arcpack/progress.h"
#include "arcpack/safe_write.h"
#include "arcpack/sfx_builder.h"
#include "installer/install_set.h"
#include "kit_version.h"

namespace fs = std::filesystem;

namespace {

constexpr const char InstallerProgram[] = "install";
// This name is used just for reading from the program folder; on the disk the finished
// self-extractor takes the name from SamplesProgramName. The installer keeps its name in both
// places.
constexpr const char SelfExtractorProgram[] = "QV21U";

std::string SamplesProgramName() {
  std::string name = InstallSet.SamplesProgram.Str();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string EntryList() {
  std::string list;
  // The set's names are counted from 1, here and in the loops below, which leaves 0 free to mean
  // "no entry".
  for (int i = 1; i <= EntryCount; ++i) list += (i > 1 ? " " : "") + InstallSet.EntryNames[i].Str();
  return list;
}

// The ten files in install-set order; every entry exactly once.
bool CollectEntries(const std::vector<std::string>& files, std::vector<ArcMemberSpec>& members,
                    std::string& error, bool& usageFault) {
  std::string given[EntryCount + 1];
  // Until the list of names is complete, a failure is the command line's fault and ends in exit
  // code 2.
  usageFault = true;
  for (const std::string& file : files) {
    std::string base = fs::path(file).filename().string();
    std::string dos;
    int entry = 0;
    // The names are compared in their upper-cased DOS form, so the case of a file's name does not
    // matter. A name that is not DOS 8.3 leaves entry at 0 and is refused like an unknown one.
    if (MakeDosName(base, dos)) {
      for (int i = 1; i <= EntryCount && !entry; ++i)
        if (InstallSet.EntryNames[i].View() == dos) entry = i;
    }
    if (!entry) {
      error = file + " is not one of the install set's files (" + EntryList() + ")";
      return false;
    }
    if (!given[entry].empty()) {
      error = given[entry] + " and " + file + " are both " + dos;
      return false;
    }
    given[entry] = file;
  }
  std::string missing;
  for (int i = 1; i <= EntryCount; ++i)
    if (given[i].empty()) missing += " " + InstallSet.EntryNames[i].Str();
  if (!missing.empty()) {
    error = "the install set's files are not all given; missing:" + missing;
    return false;
  }
  // The names are right from here on, so later failures, including those in the samples and
  // programs, count as a disk that could not be built.
  usageFault = false;
  // Going by entry number puts the members in the set's order, whatever the order on the command
  // line.
  for (int i = 1; i <= EntryCount; ++i) {
    ArcMemberSpec member;
    member.Name = InstallSet.EntryNames[i].Str();
    // The size limit is tested first, so a file that is too large is refused before its bytes are
    // loaded.
    if (!FitsMember(given[i], ArcMemberLimit, "an ARC member", error) ||
        !ReadWholeFile(given[i], member.Data, error))
      return false;
    FileDosTime(given[i], member.Date, member.Time);
    member.Packing = ArcPacking::Smallest;
    members.push_back(std::move(member));
  }
  return true;
}

// "SAMPLES/OLD" gives "SAMPLES\OLD\"; false for a folder that is not a DOS name.
bool DosFolders(const fs::path& folders, std::string& path, std::string& error) {
  path.clear();
  // A file directly in the samples folder has no parent part, so its path stays empty.
  for (const fs::path& part : folders) {
    std::string dos;
    if (!MakeDosName(part.string(), dos)) {
      error = "the samples folder " + folders.string() + " is not made of DOS 8.3 names";
      return false;
    }
    path += dos + "\\";
  }
  if (path.size() > 79) {
    error = "the samples folder " + folders.string() + " is longer than 79 characters as a path";
    return false;
  }
  return true;
}

// Every file below the folder, sorted, with its folders as a path record.
// Since the installer starts the self-extractor without /P, all samples land
// in one folder: two of one name, or one named as an installed file, would
// replace each other there.
bool CollectSamples(const std::string& dir, std::vector<ArcMemberSpec>& members,
                    std::vector<std::string>& sources, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "the samples folder " + dir + " is not a folder";
    return false;
  }
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A link to a file is taken like the file, while a link to a folder is not entered, the
    // iterator's default.
    if (it->is_regular_file(ec)) found.push_back(it->path());
  }
  if (ec) {
    error = "cannot read the samples folder " + dir + ": " + ec.message();
    return false;
  }
  // The iterator promises no order; sorting gives the same archive order for the same folder each
  // time.
  std::sort(found.begin(), found.end());
  for (const fs::path& file : found) {
    fs::path relative = file.lexically_relative(dir);
    ArcMemberSpec member;
    if (!MakeDosName(relative.filename().string(), member.Name)) {
      error = "the sample " + relative.string() + " has no DOS 8.3 name";
      return false;
    }
    if (!DosFolders(relative.parent_path(), member.Path, error)) return false;
    for (int i = 1; i <= EntryCount; ++i) {
      if (InstallSet.EntryNames[i].View() == member.Name) {
        error = "the sample " + relative.string() + " has the name of an installed file";
        return false;
      }
    }
    // The path plays no part in this comparison: A/README.TXT and B/readme.txt clash. members and
    // sources grow together, so sources[k] names the file that members[k] came from.
    for (size_t k = 0; k < members.size(); ++k) {
      if (members[k].Name == member.Name) {
        error = "the samples " + sources[k] + " and " + relative.string() +
                " would land in the same file (the installer starts the self-extractor "
                "without /P)";
        return false;
      }
    }
    if (!FitsMember(file.string(), ArcMemberLimit, "an ARC member", error) ||
        !ReadWholeFile(file.string(), member.Data, error))
      return false;
    FileDosTime(file.string(), member.Date, member.Time);
    // Samples may also be stored when that is smallest; the install set's files above use the
    // other setting, which chooses between methods 10 and 11.
    member.Packing = ArcPacking::SmallestStored;
    members.push_back(std::move(member));
    sources.push_back(relative.string());
  }
  return true;
}

bool ReadProgram(const std::string& dir, const char* name, std::vector<uint8_t>& bytes,
                 std::string& error) {
  std::string path = dir + "/" + name;
  // A missing program gets its own message, since it mostly means that the kit is not built or the
  // folder is wrong; other faults are reported by ReadWholeFile.
  if (access(path.c_str(), F_OK) != 0) {
    error = "no " + std::string(name) + " in arcpack's program folder: " + path +
            " is missing (scripts/build release builds it; ARCPACK_PROGRAMS names the folder that"
            " holds it)";
    return false;
  }
  return ReadWholeFile(path, bytes, error);
}

}  // namespace

// Writes nothing to disk. files is cleared first and filled in the last steps, so it is empty
// after any failure. CollectEntries runs first because it alone sets usageFault.
bool PrepareDisk(const DiskBuildSpec& spec, std::vector<DiskFile>& files, std::string& error,
                 bool& usageFault) {
  files.clear();
  std::vector<ArcMemberSpec> entries, samples;
  std::vector<std::string> sampleSources;
  if (!CollectEntries(spec.Files, entries, error, usageFault)) return false;
  if (!spec.SamplesDir.empty() && !CollectSamples(spec.SamplesDir, samples, sampleSources, error))
    return false;
  std::vector<uint8_t> comment;
  if (!spec.CommentFile.empty()) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(spec.CommentFile, text, error)) return false;
    comment = CommentBytes(text);
  }
  std::vector<uint8_t> installer, extractor, sfx;
  if (!ReadProgram(spec.ProgramDir, InstallerProgram, installer, error) ||
      !ReadProgram(spec.ProgramDir, SelfExtractorProgram, extractor, error))
    return false;
  // The samples' archive is built even when no samples folder was given; it then has no members.
  // The comment goes into this archive, while the install set's archive gets none.
  if (!BuildSfx(extractor, BuildArcArchive(samples, comment), sfx, error)) {
    error = spec.ProgramDir + "/" + SelfExtractorProgram + ": " + error;
    return false;
  }
  files.push_back({InstallerProgram, std::move(installer), true});
  files.push_back({InstallSet.ArchiveName.Str(), BuildArcArchive(entries, {}), false});
  files.push_back({SamplesProgramName(), std::move(sfx), true});
  return true;
}

namespace {

int UsageError(const std::string& message) {
  return Refuse("disk", message);
}

// Put together at run time because the file names come from InstallSet. The caller must keep the
// string alive while it uses the pointer from c_str().
std::string DiskHelp() {
  const std::string samples = SamplesProgramName();
  return "usage: arcpack disk [OPTION]... OUTDIR FILE...\n"
         "\n"
         "Builds a complete distribution disk in OUTDIR (made when missing), then\n"
         "checks it as arcpack check does:\n" +
         HelpFileColumn(InstallerProgram) + "the installer, copied from the kit's program folder\n" +
         HelpFileColumn(InstallSet.ArchiveName.View()) +
         "the ten files of the install set, each packed with whichever\n"
         "             of methods 10 and 11 is smaller; FILE... names exactly those\n"
         "             ten, in any order\n" +
         HelpFileColumn(samples) +
         "the self-extractor from the program folder, carrying every\n"
         "             file below DIR with its folders as path records (stored when\n"
         "             that is smaller); the installer unpacks them all into the\n"
         "             destination itself, " +
         samples.substr(0, samples.find('.')) +
         " /P by hand recreates the folders\n"
         "\n"
         "  -c, --comment FILE  the file that holds the samples' archive comment,\n"
         "                      shown before \"Continue?\"\n"
         "  --samples DIR       the samples and documents to put into " +
         samples +
         "\n"
         "  -q, --quiet         print problems only\n"
         "  -v, --verbose       also show each file of the set and each sample checked\n"
         "  -h, --help          show this help;  --version  show the version\n"
         "  --                  end of the options: every argument after it is a FILE\n"
         "\n"
         "The program folder is " KIT_PAYLOAD_DIR
         " beside the bin folder of an installed\n"
         "arcpack, or below arcpack's folder in a build tree; ARCPACK_PROGRAMS names\n"
         "another.\n"
         "\n"
         "Each file may hold at most 30,081,023 bytes, the most an ARC member holds.\n"
         "Exit codes: 0 the disk was built and will install, 1 it was built but the\n"
         "check found problems, 2 usage error, 3 the disk could not be built.\n";
}

// The samples folder must not hold the disk: its old files would become samples.
bool DiskInsideSamples(const std::string& outDir, const std::string& samplesDir) {
  std::error_code ec;
  // weakly_canonical resolves links and ".." but accepts a path whose last parts do not exist yet,
  // as with a disk folder still to be made.
  fs::path out = fs::weakly_canonical(fs::absolute(outDir), ec);
  fs::path samples = fs::weakly_canonical(fs::absolute(samplesDir), ec);
  if (ec) return false;
  // A path typed with a closing slash ends in an empty component, which would spoil the comparison
  // below; parent_path takes it off.
  if (!out.has_filename()) out = out.parent_path();
  if (!samples.has_filename()) samples = samples.parent_path();
  auto s = samples.begin();
  // Compares whole components: for samples in /d/s, the disk folder /d/s/x lies inside and /d/s2
  // does not. The samples folder itself counts as inside.
  for (auto o = out.begin(); s != samples.end(); ++o, ++s)
    if (o == out.end() || *o != *s) return false;
  return true;
}

}  // namespace

int DiskCommand(int argc, char** argv) {
  // The 's' of --samples is just a return value: it is not in the option string below, so -s is
  // refused as unknown.
  static const option longOptions[] = {{"comment", required_argument, nullptr, 'c'},
                                       {"samples", required_argument, nullptr, 's'},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, VersionOption},
                                       {nullptr, 0, nullptr, 0}};
  DiskBuildSpec spec;
  Verbosity verbosity = Verbosity::Normal;
  const std::string help = DiskHelp();
  opterr = 0;
  // Zero makes glibc's getopt start afresh, which matters if arguments were already scanned in
  // this process. opterr is 0 because CommonOption prints the messages.
  optind = 0;
  // The leading colon makes a missing value come back as ':', which CommonOption tells apart from
  // an unknown option.
  for (int c; (c = getopt_long(argc, argv, ":c:hqv", longOptions, nullptr)) != -1;) {
    int exitCode = 0;
    switch (CommonOption(c, "disk", help.c_str(), argv, verbosity, exitCode)) {
      case OptionStep::Exit:
        return exitCode;
      case OptionStep::Handled:
        continue;
      case OptionStep::Other:
        break;
    }
    if (c == 'c') spec.CommentFile = optarg;
    if (c == 's') spec.SamplesDir = optarg;
  }
  // Checks for the folder and at least one file; whether the files are the right ones is left to
  // CollectEntries.
  if (argc - optind < 2) return UsageError("give the disk folder and the ten files");
  spec.OutDir = argv[optind++];
  spec.Files.assign(argv + optind, argv + argc);
  spec.ProgramDir = ProgramFolder();
  // Tested before PrepareDisk, which would otherwise pick up files of an earlier disk as samples.
  if (!spec.SamplesDir.empty() && DiskInsideSamples(spec.OutDir, spec.SamplesDir))
    return UsageError("the disk folder " + spec.OutDir + " lies in the samples folder");

  std::vector<DiskFile> files;
  std::string error;
  bool usageFault = false;
  ProgressEnable(verbosity != Verbosity::Quiet);
  bool prepared = PrepareDisk(spec, files, error, usageFault);
  // Progress is switched off before any message or file line is printed.
  ProgressEnable(false);
  if (!prepared) {
    if (usageFault) return UsageError(error);
    Fail("disk", error);
    // Fail's own result of 1 is not used here: for this command 1 means that the disk was built
    // but the check found problems.
    return 3;
  }
  // Lists what the disk is made from, so that each output can be compared with it.
  std::vector<std::string> inputs = spec.Files;
  inputs.push_back(spec.ProgramDir + "/" + InstallerProgram);
  inputs.push_back(spec.ProgramDir + "/" + SelfExtractorProgram);
  if (!spec.CommentFile.empty()) inputs.push_back(spec.CommentFile);
  std::error_code ec;
  if (!spec.SamplesDir.empty()) {
    for (auto it = fs::recursive_directory_iterator(spec.SamplesDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      inputs.push_back(it->path().string());
  }
  // Writing the disk must not replace what it is made from.
  for (const DiskFile& file : files) {
    // All the outputs are checked before the first is written, so a refusal leaves the disk folder
    // as it was.
    if (!OutputIsNoInput(spec.OutDir + "/" + file.Name, inputs, error)) {
      Fail("disk", error);
      return 3;
    }
  }
  // A folder that already exists is no error here; missing parents are made as well.
  fs::create_directories(spec.OutDir, ec);
  if (ec) {
    Fail("disk", "cannot make " + spec.OutDir + ": " + ec.message());
    return 3;
  }
  for (const DiskFile& file : files) {
    std::string path = spec.OutDir + "/" + file.Name;
    AtomicWriteOptions options;
    options.Executable = file.Executable;
    // The files are written one by one: a failure at the second leaves the first in place.
    if (!WriteFileAtomically(path, file.Bytes, error, options)) {
      Fail("disk", error);
      return 3;
    }
    if (verbosity != Verbosity::Quiet)
      std::printf("  %-10s %9zu bytes\n", file.Name.c_str(), file.Bytes.size());
  }
  DiskCheckReport report;
  // The check looks at the folder as written, not at the bytes still in memory, and its result
  // becomes the command's exit code.
  CheckDisk(spec.OutDir, 0, report);
  return PrintDiskCheck(spec.OutDir, report, verbosity);
}
