#include "arcpack/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

size_t ProgressNextCheck = SIZE_MAX;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t MinimumSize = 1 << 20;
constexpr auto FirstDelay = std::chrono::milliseconds(300);  // quick files stay silent
constexpr auto Interval = std::chrono::milliseconds(250);
constexpr size_t Steps = 512;  // checks of the clock per pass

bool Enabled = false;
bool Active = false;
bool Drawn = false;
std::string Name;
ProgressShare Share;
Clock::time_point NextDraw;
int LastPercent = -1;

void Arm() {
  ProgressNextCheck = Active ? 0 : SIZE_MAX;
}

}  // namespace

void ProgressEnable(bool wanted) {
  Enabled = wanted && isatty(STDERR_FILENO);
}

void ProgressBegin(const std::string& name, uint64_t size) {
  ProgressEnd();
  Active = Enabled && size >= MinimumSize;
  Name = name;
  Share = {};
  NextDraw = Clock::now() + FirstDelay;
  LastPercent = -1;
  Arm();
}

void ProgressEnd() {
  if (Drawn) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  Drawn = false;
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
  if (!Active || total == 0) {
    ProgressNextCheck = SIZE_MAX;
    return;
  }
  ProgressNextCheck = done + total / Steps + 1;
  Clock::time_point now = Clock::now();
  if (now < NextDraw) return;
  NextDraw = now + Interval;
  double fraction = Share.From + Share.Width * static_cast<double>(done) / total;
  int percent = static_cast<int>(fraction * 100);
  if (percent == LastPercent) return;
  LastPercent = percent;
  std::fprintf(stderr, "\r\033[Kpacking %s %3d%%", Name.c_str(), percent > 99 ? 99 : percent);
  std::fflush(stderr);
  Drawn = true;
}
