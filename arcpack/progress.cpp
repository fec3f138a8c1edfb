#include "arcpack/progress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

thread_local size_t ProgressNextCheck = SIZE_MAX;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t MinimumSize = 1 << 20;
constexpr auto FirstDelay =
    std::chrono::milliseconds(300);  // quick work on small files stays silent
constexpr auto Interval = std::chrono::milliseconds(250);
constexpr size_t Steps = 512;       // checks of the clock per pass
constexpr size_t NameColumns = 40;  // longer names are cut, so the line never wraps

bool Enabled = false;
bool Drawn = false;
const char* Verb = "packing";
size_t Files = 0;
size_t FileNumber = 0;
bool Active = false;  // a file is under way
bool Large = false;   // ... and shows a percentage
bool Shown = false;   // ... and is on the line
std::string Name;
thread_local ProgressShare Share;
thread_local bool Drawer = false;                    // the thread that switched the line on
thread_local std::atomic<uint32_t>* Slot = nullptr;  // a worker's report
constexpr double SlotScale = 1e6;
Clock::time_point NextDraw;
int Percent = -1;

void Arm() {
  ProgressNextCheck = Slot || (Drawer && Active && Large) ? 0 : SIZE_MAX;
}

// The name cut to NameColumns bytes, never inside a UTF-8 sequence.
std::string ShortName() {
  if (Name.size() <= NameColumns) return Name;
  size_t end = NameColumns;
  while (end > 0 && (static_cast<unsigned char>(Name[end]) & 0xC0) == 0x80) --end;
  return Name.substr(0, end);
}

void Draw() {
  std::string line = std::string("\r\033[K") + Verb + " " + ShortName();
  if (Files > 0) line += " (" + std::to_string(FileNumber) + " of " + std::to_string(Files) + ")";
  if (Large && Percent >= 0) line += " " + std::to_string(Percent > 99 ? 99 : Percent) + "%";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  Drawn = true;
  Shown = true;
}

}  // namespace

void ProgressEnable(bool wanted, const char* verb, size_t files) {
  if (Drawn) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  Drawn = false;
  Active = false;
  Enabled = wanted && isatty(STDERR_FILENO);
  Drawer = Enabled;
  Verb = verb;
  Files = files;
  FileNumber = 0;
  NextDraw = Clock::now() + FirstDelay;
  Arm();
}

void ProgressBegin(const std::string& name, uint64_t size) {
  Active = Enabled;
  if (!Active) return;
  ++FileNumber;
  Large = size >= MinimumSize;
  Name = name;
  Share = {};
  Percent = Large ? 0 : -1;
  Shown = false;
  // A large file shows at once; small ones once the work has lasted a
  // moment, and a few times a second when they follow each other quickly.
  Clock::time_point now = Clock::now();
  if (Large || now >= NextDraw) {
    NextDraw = now + Interval;
    Draw();
  }
  Arm();
}

void ProgressEnd() {
  // The line stays until the next file or the end of the work, so that
  // quick files do not make it flicker.
  Active = false;
  Arm();
}

ProgressShare ProgressEnter(int part, int parts) {
  ProgressShare outer = Share;
  Share.Width = outer.Width / parts;
  Share.From = outer.From + Share.Width * part;
  Arm();
  return outer;
}

void ProgressLeave(const ProgressShare& outer) {
  Share = outer;
  Arm();
}

void ProgressUpdate(size_t done, size_t total) {
  if (Slot) {
    if (total > 0) {
      ProgressNextCheck = done + total / Steps + 1;
      double fraction = Share.From + Share.Width * static_cast<double>(done) / total;
      Slot->store(static_cast<uint32_t>(fraction * SlotScale), std::memory_order_relaxed);
    }
    return;
  }
  if (!Active || !Large || total == 0) {
    ProgressNextCheck = SIZE_MAX;
    return;
  }
  ProgressNextCheck = done + total / Steps + 1;
  Clock::time_point now = Clock::now();
  if (now < NextDraw) return;
  NextDraw = now + Interval;
  double fraction = Share.From + Share.Width * static_cast<double>(done) / total;
  int percent = static_cast<int>(fraction * 100);
  if (percent == Percent && Shown) return;
  Percent = percent;
  Draw();
}

void ProgressReportInto(std::atomic<uint32_t>* slot) {
  Slot = slot;
  Share = {};
  Arm();
}

double ProgressSlotShare(const std::atomic<uint32_t>& slot, int part, int parts) {
  double start = static_cast<double>(part) / parts;
  double at = slot.load(std::memory_order_relaxed) / SlotScale;
  return at > start ? at - start : 0;
}

void ProgressShow(double fraction) {
  if (!Drawer || !Active || !Large) return;
  Clock::time_point now = Clock::now();
  if (now < NextDraw) return;
  NextDraw = now + Interval;
  int percent = static_cast<int>(fraction * 100);
  if (percent == Percent && Shown) return;
  Percent = percent;
  Draw();
}
