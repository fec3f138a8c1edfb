// The progress line shown while a large file is packed: a percentage on
// standard error, redrawn at most a few times a second and erased when the
// file is done. It appears only when a command has switched it on and
// standard error is a terminal, so pipes, logs and tests never see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Switches the line on for this run when wanted and standard error is a
// terminal; off by default, so library callers never draw it.
void ProgressEnable(bool wanted);

// One file being packed; only files of at least a megabyte get a line.
void ProgressBegin(const std::string& name, uint64_t size);
void ProgressEnd();

// The share of the work that the next encoder pass stands for: part `part`
// of `parts` of the current share. Returns the share to give back to
// ProgressLeave once the pass is done; passes nest.
struct ProgressShare {
  double From = 0;
  double Width = 1;
};
ProgressShare ProgressEnter(int part, int parts);
void ProgressLeave(const ProgressShare& outer);

// Called by an encoder's main loop: done of total units of the current
// pass. A single comparison until there is something to draw.
extern size_t ProgressNextCheck;
void ProgressUpdate(size_t done, size_t total);
inline void ProgressAt(size_t done, size_t total) {
  if (done >= ProgressNextCheck) ProgressUpdate(done, total);
}
