// arcpack disk: a whole distribution disk in one step. The installer and the
// self-extractor come from arcpack's own folder; the ten files of the
// install set are packed into the archive, the samples into the
// self-extractor; then the disk is checked.
#pragma once

#include <string>
#include <vector>

struct DiskBuildSpec {
  std::string OutDir;
  std::vector<std::string> Files;  // the ten install-set files, any order
  std::string SamplesDir;          // "" = a self-extractor without samples
  std::string CommentFile;         // "" = no archive comment
  std::string ProgramDir;          // where install and QV21U are taken from
};

struct DiskFile {
  std::string Name;  // on the disk
  std::vector<uint8_t> Bytes;
  bool Executable = false;
};

// Reads and packs everything into the files of the disk, writing nothing.
// False with a message when an input is missing, unreadable or not what the
// install set needs; usageFault tells that the command line itself is wrong.
bool PrepareDisk(const DiskBuildSpec& spec, std::vector<DiskFile>& files, std::string& error,
                 bool& usageFault);
