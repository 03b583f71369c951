#include "ui/qt/cursor_blink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace kolt2::ui {
namespace {

using namespace std::chrono_literals;

TEST(CursorBlinkLimiterTest, StopsBlinkingWhenIdleAndResumesOnInput) {
  QApplication::setCursorFlashTime(1000);
  QLineEdit edit;
  edit.show();
  {
    CursorBlinkLimiter limiter(50ms);
    EXPECT_EQ(QApplication::cursorFlashTime(), 1000);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::cursorFlashTime() == 0; }, 2000));

    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(QApplication::cursorFlashTime(), 1000);
    EXPECT_EQ(edit.text(), "a");  // the input itself still reaches the widget
    // Idle again after the input: the blink stops again.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::cursorFlashTime() == 0; }, 2000));
  }
  // Gone with the window: the desktop's own setting is back.
  EXPECT_EQ(QApplication::cursorFlashTime(), 1000);
}

}  // namespace
}  // namespace kolt2::ui
