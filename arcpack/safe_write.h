// Files that are never lost: an output written whole or not at all, and the
// test that tells an output apart from the inputs it is made of.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AtomicWriteOptions {
  bool Executable = false;  // execute bits wherever the file is readable
  // A check of the written temporary file (read back from disk) before it
  // replaces the target; false with a message refuses it.
  std::function<bool(const std::string& tempPath, std::string& error)> Check;
};

// Writes a file so that it is either complete or not there: into a
// temporary file in the target's folder, flushed, read back and compared,
// checked, then renamed over the target, whose permission bits it keeps (a
// link is followed and the file it names replaced). A failure, or SIGINT,
// SIGTERM or SIGHUP on the way (exit 128 + signal), removes the temporary
// file and leaves the target as it was. A target that exists and is not a
// regular file (a device, a pipe) gets the bytes directly, and so does "-",
// the program's standard output, once a temporary copy made beforehand has
// passed the check.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data,
                         std::string& error, const AtomicWriteOptions& options = {});

// Where the pieces of a streamed output go: buffered, counted and hashed, so
// that the file can be read back and compared without holding it.
struct OutputStream {
  int Fd = -1;
  std::vector<uint8_t> Buffer;
  uint64_t Size = 0;
  uint64_t Hash = 0;
  int Error = 0;  // errno of the first failed write, 0 while all is well
};
// Appends to the output; false once a write has failed.
bool OutputPut(OutputStream& out, const uint8_t* data, size_t size);

// WriteFileAtomically for an output made in pieces: produce hands them to
// OutputPut and returns false, with error set, to give up (nothing is then
// left behind and the target stays as it was). The file is read back and
// compared by its length and a hash of its bytes. The output to a device or
// a pipe is made in a temporary file first, checked, then copied over.
bool WriteStreamAtomically(const std::string& path,
                           const std::function<bool(OutputStream&, std::string&)>& produce,
                           std::string& error, const AtomicWriteOptions& options = {});

// True when both name the same existing file (device and inode), whatever
// the spelling; a path that does not exist matches nothing.
bool SameFile(const std::string& a, const std::string& b);

// False with a message when output is the same file as one of the inputs.
bool OutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs,
                     std::string& error);

// False with a message naming both when a file is given twice, or when two
// files would become the same member (keys: the member name, with its stored
// path where paths are kept; shown is how the member is named to the user).
bool NoRepeatedInputs(const std::vector<std::string>& files, const std::vector<std::string>& keys,
                      std::string& error);
