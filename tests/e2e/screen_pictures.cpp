// Renders the README's pictures of the installer from the real program:
// the demo disk installed onto an empty C: under the terminal harness, and
// the main screen, the screen with the progress bars after the last file and
// the finished screen written as SVG.
//   screen_pictures OUT_DIR   (scripts/pictures writes them into doc/screens)
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/harness_svg.h"

namespace fs = std::filesystem;

namespace {

int Fail(TermSession* session, const char* waitingFor) {
  std::fprintf(stderr, "screen_pictures: no %s on the screen:\n%s", waitingFor,
               session ? TermScreenDump(session).c_str() : "");
  if (session) TermClose(session);
  return 1;
}

// Waits until the screen stays the same for a while, so that a picture
// never catches a screen half drawn.
void WaitSettled(TermSession* session) {
  std::string before = TermScreenSvg(session, "");
  for (int waited = 0; waited < 10000; waited += 300) {
    TermPump(session, 300);
    std::string now = TermScreenSvg(session, "");
    if (now == before) return;
    before = now;
  }
}

bool WritePicture(TermSession* session, const fs::path& file, const char* title) {
  WaitSettled(session);
  std::ofstream out(file, std::ios::binary);
  out << TermScreenSvg(session, title);
  return static_cast<bool>(out);
}

// The lower box's rows joined (columns 8-74, rows 12-22), where the
// installer's prompts appear.
bool WaitLowerBox(TermSession* session, const std::string& text) {
  for (int waited = 0; waited <= 30000; waited += 50) {
    TermPump(session, 50);
    std::string box;
    for (int row = 11; row <= 21; ++row) box += TermRowText(session, row).substr(7, 67);
    if (box.find(text) != std::string::npos) return true;
  }
  return false;
}

int Render(const fs::path& work, const fs::path& out) {
  const std::string demo = (work / "demo").string();
  const std::string make =
      "'" KIT_SOURCE_DIR "/scripts/make-demo-disk' '" KIT_BIN_DIR "' '" + demo + "' >/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "screen_pictures: scripts/make-demo-disk failed\n");
    return 1;
  }
  TermLaunch launch;
  launch.Program = demo + "/disk/install";
  launch.WorkDir = demo + "/disk";
  // A target of a fixed size, so that no figure depends on this machine.
  launch.Env = {{"DOS_DRIVES", "A " + demo + "/disk -t floppy; C " + demo + "/c -freesize 20"},
                {"DOS_FAST_DELAY", "1"},
                {"LANG", "C.UTF-8"},
                {"PATH", "/usr/bin:/bin"}};
  launch.Unset = {"DOS_MONO", "DOS_HEAP_BYTES", "DOS_MEMORY_PARAS"};
  TermSession* session = TermStart(launch);
  if (!session) return Fail(nullptr, "installer");
  // The main screen is whole when the indicator and the last help line are there.
  if (!TermWaitText(session, "Ovr", 7, 70) || !TermWaitText(session, "B:\\"))
    return Fail(session, "main screen");
  if (!WritePicture(session, out / "installer-main.svg", "The installer's main screen")) return 1;
  TermSendKey(session, TermKey::F10);
  if (!TermWaitText(session, "Installation Completed", 23, -1, 30000))
    return Fail(session, "end of the installation");
  if (!WritePicture(session, out / "installer-progress.svg",
                    "The installer's progress bars after the last file"))
    return 1;
  TermSendKey(session, TermKey::Esc);
  if (!WaitLowerBox(session, " Press Any Key to Continue...")) return Fail(session, "notice");
  TermSendText(session, "x");
  if (!TermWaitText(session, "Continue? [Y/N]:", -1, 0)) return Fail(session, "samples comment");
  TermSendText(session, "Y");
  if (!TermWaitText(session, "Press Any Key to Continue...", -1, 0, 30000))
    return Fail(session, "end of the samples");
  TermSendText(session, " ");
  int code = -1;
  if (!TermWaitExit(session, code, 20000) || code != 0) return Fail(session, "exit code 0");
  if (!TermWaitText(session, "Finished...", 1, 0)) return Fail(session, "finished screen");
  bool written =
      WritePicture(session, out / "installer-finished.svg", "The installer's finished screen");
  TermClose(session);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_pictures OUT_DIR\n");
    return 2;
  }
  fs::path out = argv[1];
  std::error_code error;
  fs::create_directories(out, error);
  char pattern[] = "/tmp/kit_pictures_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  int code = Render(pattern, out);
  fs::remove_all(pattern, error);
  return code;
}
