// The progress line of long work: on standard error, the file being packed
// or tested (with its place among the files when their number is known) and,
// for a file of a megabyte or more, the share of it done. A large file shows
// at once, small ones only once the work has lasted a moment (quick work
// stays silent); the line is redrawn at most a few times a second and erased
// when the work ends. It appears only when a command
// has switched it on and standard error is a terminal, so pipes, logs and
// tests never see it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Starts the work (wanted and standard error a terminal) or ends it, erasing
// the line; off by default, so library callers never draw it. verb: what is
// done to each file ("packing", "testing"); files: how many, 0 when unknown.
void ProgressEnable(bool wanted, const char* verb = "packing", size_t files = 0);

// One file of the work; files of at least a megabyte show a percentage.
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

// Called by an encoder's or decoder's main loop: done of total units of the
// current pass. A single comparison until there is something to draw. Only
// the thread that draws the line arms it; on other threads it stays at rest.
extern thread_local size_t ProgressNextCheck;
void ProgressUpdate(size_t done, size_t total);
inline void ProgressAt(size_t done, size_t total) {
  if (done >= ProgressNextCheck) ProgressUpdate(done, total);
}

// Work on other threads. A worker that packs part `part` of `parts` of a
// file names a slot for it: the encoders' ProgressAt then store there how
// far the file has come (nullptr: stop reporting). The drawing thread, while
// it waits for the file, adds up its slots with ProgressSlotShare and shows
// the sum with ProgressShow.
void ProgressReportInto(std::atomic<uint32_t>* slot);
double ProgressSlotShare(const std::atomic<uint32_t>& slot, int part, int parts);
void ProgressShow(double fraction);
