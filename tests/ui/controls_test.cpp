// The toolkit behaviour the window's handlers rely on, checked on real widgets.
#include "ui/qt/controls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "tests/ui/qt_printers.h"

namespace kolt2::ui {
namespace {

using namespace std::chrono_literals;

// ---- Timer ----

TEST(TimerTest, SeveralStartsTickOnceOneIntervalAfterTheFirst) {
  // Declared before the timer, so it is destroyed after it; in the other order the timer would be
  // left with the address of a dead object.
  QObject owner;
  Timer timer(300ms, &owner);
  std::vector<qint64> ticks;
  QElapsedTimer clock;
  QObject::connect(&timer, &Timer::Tick, [&] {
    ticks.push_back(clock.elapsed());
    timer.Stop();
  });

  clock.start();
  timer.Start();
  QTest::qWait(200);
  // Measured, not taken as 200, because a wait may overrun. With a second start at 205 ms the tick
  // must come from 300 up to, but not including, 505 ms; a timer restarted by the second call
  // could not meet that upper bound.
  const qint64 secondStart = clock.elapsed();
  timer.Start();
  // Must be fatal on failure: the lines below read ticks[0], which does not exist if nothing
  // ticked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ticks.empty(); }, 2000));

  // A restarted timer could not tick before secondStart + 300 ms.
  EXPECT_GE(ticks[0], 300);
  EXPECT_LT(ticks[0], secondStart + 300);
  // Longer than one interval, so a tick still pending from the second Start would arrive here. The
  // handler stopped the timer at the first tick, which has to cancel both starts.
  QTest::qWait(400);
  EXPECT_EQ(ticks.size(), 1u);
  EXPECT_FALSE(timer.Enabled());
}

TEST(TimerTest, StopPreventsTheTickAndStartAfterStopBeginsAFreshInterval) {
  QObject owner;
  Timer timer(100ms, &owner);
  QSignalSpy ticks(&timer, &Timer::Tick);
  timer.Start();
  EXPECT_TRUE(timer.Enabled());
  timer.Stop();
  EXPECT_FALSE(timer.Enabled());
  // Twice the interval, with events being processed, so a tick that Stop had not cancelled would
  // be counted.
  QTest::qWait(200);
  EXPECT_EQ(ticks.count(), 0);

  timer.Start();
  EXPECT_TRUE(ticks.wait(1000));
  timer.Stop();
}

// ---- DropDownList ----

const QStringList kOffsets = {"0.000", "0.175", "0.250", "0.275",
                              "0.300", "0.500", "0.750", "1.000"};

TEST(DropDownListTest, StartsEditableWithNoItemChosen) {
  DropDownList list(kOffsets, nullptr);
  EXPECT_TRUE(list.isEditable());
  EXPECT_EQ(list.count(), 8);
  // -1 means that no item is chosen. A plain QComboBox moves to its first item once an empty list
  // is filled, so this state does not come by itself.
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.Text(), "");
}

TEST(DropDownListTest, CodeSetsIndexWithoutChangeAndOutOfRangeSelectsNone) {
  struct Case {
    int index;
    int expectIndex;
    const char* expectText;
  };
  // Eight items give the indexes 0 to 7, which makes 8 the first one past the end. Each case that
  // selects none follows one that chose an item, so the old index and text must really be cleared.
  const Case cases[] = {{0, 0, "0.000"}, {7, 7, "1.000"}, {3, 3, "0.275"}, {-1, -1, ""},
                        {5, 5, "0.500"}, {8, -1, ""},     {2, 2, "0.250"}, {100, -1, ""},
                        {1, 1, "0.175"}, {-7, -1, ""}};
  DropDownList list(kOffsets, nullptr);
  // The one spy watches the whole table and the SetText after it, so the zero count at the end
  // covers every change made by code.
  QSignalSpy changes(&list, &DropDownList::Change);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    list.SetItemIndex(c.index);
    EXPECT_EQ(list.ItemIndex(), c.expectIndex);
    EXPECT_EQ(list.Text(), c.expectText);
  }
  list.SetText("typed by code");
  EXPECT_EQ(changes.count(), 0);
}

TEST(DropDownListTest, SettingAnIndexReplacesWhatTheUserTyped) {
  DropDownList list(kOffsets, nullptr);
  list.SetItemIndex(1);
  QTest::keyClicks(list.lineEdit(), "9");
  ASSERT_NE(list.Text(), "0.175");

  // A setter that returned early for an index it already held would leave the typed text standing.
  list.SetItemIndex(1);  // the same index again
  EXPECT_EQ(list.Text(), "0.175");
  QTest::keyClicks(list.lineEdit(), "x");
  list.SetItemIndex(-1);
  EXPECT_EQ(list.Text(), "");
}

TEST(DropDownListTest, TypingRaisesChangeForEveryEditWithTheNewText) {
  DropDownList list(kOffsets, nullptr);
  QStringList seen;
  // The text is read inside the handler, so a Change raised before the text was updated would
  // record the old one.
  QObject::connect(&list, &DropDownList::Change, [&] { seen << list.Text(); });
  QTest::keyClicks(list.lineEdit(), "0.2");
  QTest::keyClick(list.lineEdit(), Qt::Key_Backspace);
  // Three characters and one Backspace make four edits. The strings hold only what was typed, so
  // an item completed into the field, such as "0.000" after "0", would fail here.
  EXPECT_EQ(seen, QStringList({"0", "0.", "0.2", "0."}));
}

TEST(DropDownListTest, TypedTextThatNamesAnItemIgnoringCaseSelectsIt) {
  struct Case {
    QStringList items;
    QString typed;
    int names;  // ItemIndex for a list whose typed text names items
  };
  const QStringList onOff = {"Disable", "Enable"};
  // Items are matched as whole text, not by value: "0.5" does not name "0.500", and a trailing
  // space is enough to miss "Enable". Only letter case is ignored.
  const Case cases[] = {{onOff, "Enable", 1},   {onOff, "enable", 1},    {onOff, "dISABLE", 0},
                        {onOff, "Enabl", -1},   {onOff, "Enable ", -1},  {onOff, "", -1},
                        {kOffsets, "0.500", 5}, {kOffsets, "0.5", -1},   {kOffsets, "1.000", 7},
                        {kOffsets, "0.000", 0}, {kOffsets, "0.000x", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // Each text runs under both rules. NeverAnItem must give -1 even for an exact match such as
    // "1.000".
    for (const auto rule :
         {DropDownList::TypedText::NamesItem, DropDownList::TypedText::NeverAnItem}) {
      DropDownList list(c.items, nullptr);
      list.SetTypedText(rule);
      list.SetItemIndex(1);  // typing over a chosen item: the typed text decides
      // With everything selected, the keys replace the chosen item's text instead of adding to it.
      list.lineEdit()->selectAll();
      // Typing an empty string sends no keys, so the selected text is deleted with a key press
      // instead.
      if (c.typed.isEmpty()) {
        QTest::keyClick(list.lineEdit(), Qt::Key_Delete);
      } else {
        QTest::keyClicks(list.lineEdit(), c.typed);
      }
      ASSERT_EQ(list.Text(), c.typed);
      EXPECT_EQ(list.ItemIndex(), rule == DropDownList::TypedText::NamesItem ? c.names : -1);
    }
  }
}

TEST(DropDownListTest, ChoosingByKeyboardRaisesChangeAfterTheIndexMoved) {
  DropDownList list(kOffsets, nullptr);
  list.SetItemIndex(2);
  std::vector<std::pair<int, QString>> seen;
  // Index and text are taken at the moment of the signal. Raised too early, it would record 2 and
  // "0.250" instead of 3 and "0.275".
  QObject::connect(&list, &DropDownList::Change,
                   [&] { seen.emplace_back(list.ItemIndex(), list.Text()); });
  QTest::keyClick(&list, Qt::Key_Down);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 3);
  EXPECT_EQ(seen[0].second, "0.275");
}

TEST(DropDownListTest, DropDownComesBeforeTheListOpensAndMayRebuildIt) {
  DropDownList list({"stale"}, nullptr);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  // Starts as true so that the check after showPopup also fails if DropDown is never raised.
  bool popupVisibleAtDropDown = true;
  QObject::connect(&list, &DropDownList::DropDown, [&] {
    popupVisibleAtDropDown = list.view()->isVisible();
    list.clear();
    list.addItems({"ttyS0", "ttyUSB1"});
  });
  QStringList chosen;
  QObject::connect(&list, &DropDownList::Change, [&] { chosen << list.Text(); });

  list.showPopup();
  EXPECT_FALSE(popupVisibleAtDropDown);
  // The popup must be on screen before the row's rectangle is asked for and clicked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.view()->isVisible(); }, 1000));
  EXPECT_EQ(list.view()->model()->rowCount(), 2);

  // The user picks the second entry with the mouse.
  const QRect row = list.view()->visualRect(list.view()->model()->index(1, 0));
  // Item views take mouse input on their viewport, and visualRect gives its coordinates there.
  QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, row.center());
  // The handler was connected before the popup opened, so a Change raised by clearing and
  // refilling the list would appear here as an extra entry.
  EXPECT_EQ(chosen, QStringList({"ttyUSB1"}));
  EXPECT_EQ(list.ItemIndex(), 1);
}

// ---- ScrollBar ----

TEST(ScrollBarTest, ChangeFollowsEveryMoveOfThePositionByCodeOrUser) {
  ScrollBar bar(5, 400, 5, nullptr);
  bar.resize(149, 17);
  std::vector<int> seen;
  QObject::connect(&bar, &ScrollBar::Change, [&] { seen.push_back(bar.Position()); });

  bar.SetPosition(300);  // code
  bar.SetPosition(300);  // no move, no event
  bar.SetPosition(900);  // held at the maximum
  bar.SetPosition(-3);   // held at the minimum
  // The user: a click on the right arrow, then keys.
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() - 3, bar.height() / 2));
  QTest::keyClick(&bar, Qt::Key_Right);
  QTest::keyClick(&bar, Qt::Key_Left);
  QTest::keyClick(&bar, Qt::Key_End);
  // Eight actions give seven entries: 300 once, 900 held at 400, -3 held at 5, the arrow to 6,
  // Right to 7, Left back to 6, and End to 400.
  EXPECT_EQ(seen, std::vector<int>({300, 400, 5, 6, 7, 6, 400}));
}

TEST(ScrollBarTest, LoweredMaximumPullsThePositionDownAndRaisesChange) {
  ScrollBar bar(5, 400, 5, nullptr);
  // Set before the handler is connected, so 320 does not appear in the recorded moves.
  bar.SetPosition(320);
  std::vector<int> seen;
  QObject::connect(&bar, &ScrollBar::Change, [&] { seen.push_back(bar.Position()); });

  bar.SetMax(250);
  EXPECT_EQ(bar.Position(), 250);
  EXPECT_EQ(seen, std::vector<int>({250}));

  bar.SetMax(400);  // raising it again leaves the position where it is
  bar.SetPosition(100);
  bar.SetMax(250);  // a position below the new maximum does not move
  EXPECT_EQ(seen, std::vector<int>({250, 100}));
}

// ---- UpDown ----

TEST(UpDownTest, StepReportsItsTargetAndStaysWithinTheRange) {
  struct Case {
    int start;
    bool up;
    // The raw target, start plus or minus one, which may lie one outside the range; the position
    // itself is held. From 100, up reports 101 and leaves 100.
    int reported;
    int after;
  };
  const Case cases[] = {
      {0, true, 1, 1},           {1, true, 2, 2},        {0, false, -1, -1},
      {99, true, 100, 100},      {100, true, 101, 100},  {100, false, 99, 99},
      {-100, false, -101, -100}, {-100, true, -99, -99}, {-99, false, -100, -100},
  };
  UpDown spinner(-100, 100, 0, nullptr);
  spinner.resize(17, 24);
  std::vector<int> reported;
  QObject::connect(&spinner, &UpDown::ChangingEx,
                   [&](std::int16_t value) { reported.push_back(value); });
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << (c.up ? " up" : " down"));
    spinner.SetPosition(c.start);
    // Drops anything recorded while the start position was set, so only the click's report is
    // compared.
    reported.clear();
    // Through the arrow the user clicks.
    QTest::mouseClick(c.up ? spinner.UpButton() : spinner.DownButton(), Qt::LeftButton);
    EXPECT_EQ(reported, std::vector<int>({c.reported}));
    EXPECT_EQ(spinner.Position(), c.after);
  }
}

TEST(UpDownTest, RepeatedStepsAtTheEndReportOneBeyondEachTime) {
  UpDown spinner(-100, 100, 98, nullptr);
  std::vector<int> reported;
  QObject::connect(&spinner, &UpDown::ChangingEx,
                   [&](std::int16_t value) { reported.push_back(value); });
  for (int i = 0; i < 4; ++i) QTest::keyClick(&spinner, Qt::Key_Up);
  // From 98 the steps aim at 99, 100, 101 and again 101. The position stays at 100 meanwhile, so
  // overshoot does not add up and one step down gives 99.
  EXPECT_EQ(reported, std::vector<int>({99, 100, 101, 101}));
  EXPECT_EQ(spinner.Position(), 100);
  QTest::keyClick(&spinner, Qt::Key_Down);
  EXPECT_EQ(spinner.Position(), 99);
}

TEST(UpDownTest, RangeBeyondSixteenBitsIsClampedSoTheReportedValueFits) {
  UpDown spinner(-100000, 100000, 100000, nullptr);
  std::vector<int> reported;
  QObject::connect(&spinner, &UpDown::ChangingEx,
                   [&](std::int16_t value) { reported.push_back(value); });
  spinner.Step(+1);
  spinner.SetPosition(-100000);
  spinner.Step(-1);
  // The handler takes a 16-bit value, and these are its two ends. A step reporting 100001 or
  // -100001 would not fit, so the range given above has to be narrowed.
  EXPECT_EQ(reported, std::vector<int>({32767, -32768}));
}

// ---- PageControl ----

class PageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages_.AddPage(new QWidget, "Setting");
    pages_.AddPage(new QWidget, "Adjust");
    pages_.resize(300, 200);
    pages_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages_));
    // Connected last, so changes raised while the pages are added and shown are not recorded.
    QObject::connect(&pages_, &PageControl::Change,
                     [this] { seen_.push_back(pages_.ActivePageIndex()); });
  }

  void ClickTab(int index) {
    QTabBar* bar = pages_.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }

  PageControl pages_{nullptr};
  std::vector<int> seen_;
};

TEST_F(PageControlTest, UserTurnsRaiseChangeWithTheNewPageShown) {
  ClickTab(1);
  ClickTab(1);  // the page shown already: nothing turns
  ClickTab(0);
  QTest::keyClick(pages_.tabBar(), Qt::Key_Right);
  // The first page is showing at the start, so the clicks give 1, nothing, and 0, and the Right
  // key turns to 1 again.
  EXPECT_EQ(seen_, std::vector<int>({1, 0, 1}));
}

TEST_F(PageControlTest, TurnsByCodeRaiseNothing) {
  pages_.SetActivePageIndex(1);
  pages_.SetActivePageIndex(0);
  EXPECT_EQ(pages_.ActivePageIndex(), 0);
  // Both calls really turned a page, to 1 and back to 0, so the silence is not due to nothing
  // having changed.
  EXPECT_TRUE(seen_.empty());
}

// ---- AutoLabel ----

TEST(AutoLabelTest, MarkupIsShownLiterallyAndTheLabelFitsItsText) {
  QWidget parent;
  AutoLabel label(" ", 224, 4, &parent);
  // The captions shrink to one letter and then to nothing, so the label must get smaller as well
  // as larger.
  for (const QString& text :
       {QString("<img src=x>"), QString("<b>Model</b> &amp; more"), QString("a"), QString("")}) {
    SCOPED_TRACE(text.toStdString());
    label.SetCaption(text);
    EXPECT_EQ(label.Caption(), text);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.size(), label.sizeHint());
    // Read as markup, "<img src=x>" would be a broken image, far narrower than its characters.
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(text));
    EXPECT_EQ(label.pos(), QPoint(224, 4));
  }
}

TEST(AutoLabelTest, FollowsAFontChange) {
  QWidget parent;
  AutoLabel label("Paper Length (X)", 12, 8, &parent);
  const QSize before = label.size();
  QFont font = label.font();
  font.setPixelSize(30);
  label.setFont(font);
  EXPECT_GT(label.width(), before.width());
  // No caption is set after the font, so the label has to refit itself on the font change alone.
  EXPECT_EQ(label.size(), label.sizeHint());
}

// ---- ShowModalMessage ----

TEST(ShowModalMessageTest, ModalPlainTextBoxWithOneOkWhileTimersKeepFiring) {
  QObject owner;
  Timer timer(10ms, &owner);
  int ticks = 0;
  QObject::connect(&timer, &Timer::Tick, [&] { ++ticks; });
  timer.Start();

  const QString text = "Error <b>Read</b> Handle";
  int ticksWhileOpen = -1;
  bool inspected = false;
  // ShowModalMessage does not return until the box is closed, so the box has to be inspected and
  // dismissed from a timer running in its event loop.
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Tries again on the next timeout until the box is up and five ticks have been counted.
    if (box == nullptr || ticks < 5) return;
    closer.stop();
    inspected = true;
    ticksWhileOpen = ticks;
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->isModal());
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(box->standardButton(buttons[0]), QMessageBox::Ok);
    // Closes the box, which lets the blocked ShowModalMessage call return.
    buttons[0]->click();
  });
  const int ticksBefore = ticks;
  closer.start();
  ShowModalMessage(nullptr, text, MessageKind::Error);

  EXPECT_TRUE(inspected);
  // No events are processed between starting the timer and reading ticksBefore, so the five ticks
  // the handler waited for fell while the message call was running.
  EXPECT_GE(ticksWhileOpen - ticksBefore, 5);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  timer.Stop();
}

}  // namespace
}  // namespace kolt2::ui
