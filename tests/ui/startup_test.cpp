// Start-up: a window that cannot be created is reported and ends the run; a window that opens
// runs until it is closed.
#include "ui/qt/startup.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <stdexcept>
#include <vector>

#include "tests/ui/qt_printers.h"

namespace kolt2::ui {
namespace {

// Runs RunMainWindow twice, each time with a function that makes the window and a message callback
// that records into a vector of this struct instead of opening a box. The first maker throws and
// the second returns a window that closes itself; each test then compares the exit code with the
// messages recorded.
struct Shown {
  QString text;
  MessageKind kind;
};

TEST(RunMainWindowTest, AnErrorWhileCreatingTheWindowIsShownAndEndsTheRun) {
  std::vector<Shown> shown;
  const int result = RunMainWindow(
      []() -> std::unique_ptr<QWidget> {
        throw std::runtime_error("eventfd: Too many open files");
      },
      [&](QWidget*, const QString& text, MessageKind kind) {
        shown.push_back({text, kind});
      });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "eventfd: Too many open files");
  EXPECT_EQ(shown[0].kind, MessageKind::Error);
}

TEST(RunMainWindowTest, TheWindowRunsUntilItIsClosed) {
  std::vector<Shown> shown;
  bool wasVisible = false;
  const int result = RunMainWindow(
      [&] {
        auto window = std::make_unique<QWidget>();
        // A zero timer fires only once an event loop runs, so visibility is read and the window
        // closed from inside RunMainWindow's own loop.
        QTimer::singleShot(0, window.get(), [&wasVisible, w = window.get()] {
          wasVisible = w->isVisible();
          w->close();
        });
        return window;
      },
      [&](QWidget*, const QString& text, MessageKind kind) {
        shown.push_back({text, kind});
      });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(wasVisible);
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace kolt2::ui
