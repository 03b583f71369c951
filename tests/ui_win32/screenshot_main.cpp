// Pictures and timings of kolt2.exe under wine, for the README and scripts/bench.sh; not a test.
//   kolt2_win32_screenshot.exe picture OUT.bmp   the window as it opens: "Setting" on the left,
//                                                 "Adjust" on the right
//   kolt2_win32_screenshot.exe startup N         N start-ups, each the milliseconds from starting
//                                                 kolt2.exe to its window on the screen
// Runs where programs show on a screen (scripts/wine.sh with KOLT2_WINE_DISPLAY=xvfb).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/ui_win32/kolt2_program.h"
#include "tests/ui_win32/window_driver.h"

namespace {

using kolt2::test::Kolt2Window;
using namespace std::chrono_literals;

int Picture(const std::string& out) {
  Kolt2Window window(kolt2::test::Kolt2Program());
  auto shot = [&] {
    // A moment for the window to finish painting.
    kolt2::test::WaitFor([] { return false; }, 500ms);
    RECT frame;
    ::GetWindowRect(window.Form(), &frame);
    return kolt2::test::Capture(frame);
  };
  const kolt2::test::Picture setting = shot();
  window.TurnToPage(1);
  if (!kolt2::test::WaitFor([&] { return window.Visible("TabSheet2"); }, 3s)) {
    std::cerr << "the page \"Adjust\" did not come up\n";
    return 1;
  }
  // Nothing is focused or under the mouse in the picture.
  Kolt2Window::ClickAt({1000, 700});
  const kolt2::test::Picture adjust = shot();
  std::ofstream(out, std::ios::binary)
      << kolt2::test::Bmp(kolt2::test::SideBySide({setting, adjust}, 8));
  return 0;
}

int Startup(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Kolt2Window window(kolt2::test::Kolt2Program());
    const auto took = std::chrono::steady_clock::now() - start;
    std::cout << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  try {
    if (what == "picture" && argc == 3) return Picture(argv[2]);
    if (what == "startup" && argc == 3) return Startup(std::stoi(argv[2]));
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: kolt2_win32_screenshot.exe picture OUT.bmp | startup N\n";
  return 2;
}
