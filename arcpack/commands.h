// The subcommands of arcpack, each with its own --help; argv[0] is the
// subcommand's name. Each returns the exit code.
#pragma once

int CreateCommand(int argc, char** argv);  // arcpack create: ARC archives
int ListCommand(int argc, char** argv);    // arcpack list: ARC and ZIP
int TestCommand(int argc, char** argv);    // arcpack test: ARC and ZIP
int ZipCommand(int argc, char** argv);     // arcpack zip: shrink and implode
int SfxCommand(int argc, char** argv);     // arcpack sfx: self-extracting file
int CheckCommand(int argc, char** argv);   // arcpack check: will a disk install?
int DiskCommand(int argc, char** argv);    // arcpack disk: a whole distribution disk
