// The main window on real widgets: its start state, focus order, page-change reset, the
// button re-enable timer, the spinners' wiring, guarded handlers and literal texts.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exchange/number_text.h"
#include "tests/ui/named_controls.h"
#include "tests/ui/qt_printers.h"
#include "ui/qt/main_window.h"
#include "window/form_events.h"

namespace kolt2 {
namespace {

using namespace std::chrono_literals;
using namespace test;

// The window, with the handlers that run recorded by the window's route observer, and the one
// named in failIn made to throw instead.
class InstrumentedForm final : public ui::MainWindow {
 public:
  explicit InstrumentedForm(ui::MainFormDependencies deps) : ui::MainWindow(std::move(deps)) {
    Form().ObserveRoutes([this](const window::EventRoute& route, std::int16_t value) {
      const std::string name = window::HandlerName(route);
      calls.push_back(route.event == window::ControlEvent::Step
                          ? name + "(" + std::to_string(value) + ")"
                          : name);
      if (name == failIn) raise();
    });
  }

  std::string failIn;
  std::function<void()> raise;
  std::vector<std::string> calls;
};

class MainFormTest : public ::testing::Test {
 public:  // the table rows below reach the form through the fixture
  static constexpr auto kTimer3 = 300ms;

  void SetUp() override {
    ui::MainFormDependencies deps;
    deps.timer3Interval = kTimer3;
    deps.showMessage = [this](QWidget* parent, const QString& text, ui::MessageKind kind) {
      EXPECT_EQ(parent, form_.get());
      messages_.push_back(text);
      kinds_.push_back(kind);
    };
    form_ = std::make_unique<InstrumentedForm>(std::move(deps));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }

  QWidget* Named(const char* name) const {
    if (form_->objectName() == QLatin1String(name)) return form_.get();
    return form_->findChild<QWidget*>(QLatin1String(name));
  }

  void ClickTab(int index) {
    QTabBar* bar = Pages(*form_, "TSSetting")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }

  // The action buttons all enabled and shown, as after a connect to a model with the sensor.
  void EnableAllActions() {
    form_->Form().Timer3Timer();
    Button(*form_, "BuDOVOVUpdate")->setVisible(true);
    form_->calls.clear();
  }

  std::unique_ptr<InstrumentedForm> form_;
  std::vector<QString> messages_;
  std::vector<ui::MessageKind> kinds_;
};

// ---- look and start state ----

TEST_F(MainFormTest, WindowIsAFixedBoldArialKolt2WindowWithoutMinimiseOrMaximise) {
  EXPECT_EQ(form_->windowTitle(), "KOLT2");
  EXPECT_EQ(form_->size(), QSize(311, 394));
  EXPECT_EQ(form_->minimumSize(), QSize(311, 394));
  EXPECT_EQ(form_->maximumSize(), QSize(311, 394));
  EXPECT_EQ(form_->pos(), QPoint(331, 128));
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_EQ(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));

  for (QWidget* control : {static_cast<QWidget*>(form_.get()), Named("LaLength"),
                           Named("BuDOVOVUpdate"), Named("CBOffset")}) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_EQ(control->font().family(), "Arial");
    EXPECT_EQ(control->font().pixelSize(), 13);
    EXPECT_TRUE(control->font().bold());
  }
  // fontconfig must resolve Arial to something metric-compatible; installed by the set-up.
  const QString resolved = QFontInfo(form_->font()).family();
  EXPECT_TRUE(resolved == "Arial" || resolved == "Liberation Sans") << resolved.toStdString();
}

TEST_F(MainFormTest, ControlsStartWithTheirGeometryCaptionAndState) {
  enum Kind { kButton, kList, kLabel, kEdit, kScroll, kSpinner, kPages };
  struct Row {
    const char* name;
    Kind kind;
    const char* parent;
    QRect geometry;  // width 0: sized to the text
    const char* text;
    bool enabled;
    bool shown;
    const char* accessible;
  };
  const Row rows[] = {
      {"CBConnects", kList, "MainForm_", {4, 4, 109, 24}, "", true, true, "CBConnects"},
      {"BuConnect", kButton, "MainForm_", {112, 8, 65, 21}, "Connect", false, true, "Connect"},
      {"LaMName", kLabel, "MainForm_", {224, 4, 0, 0}, " ", true, true, "LaMName"},
      {"LaVer", kLabel, "MainForm_", {236, 20, 0, 0}, " ", true, true, "LaVer"},
      {"TSSetting", kPages, "MainForm_", {5, 36, 309, 361}, "", true, true, "TSSetting"},
      {"LaLength", kLabel, "TabSheet1", {128, 8, 0, 0}, "0", true, true, "LaLength"},
      {"LaWidth", kLabel, "TabSheet1", {128, 28, 0, 0}, "0", true, true, "LaWidth"},
      {"LaForce", kLabel, "TabSheet1", {132, 64, 0, 0}, "0", true, true, "LaForce"},
      {"SBForce", kScroll, "TabSheet1", {48, 84, 149, 17}, "", true, true, "SBForce"},
      {"CBOffset", kList, "TabSheet1", {124, 104, 75, 24}, "", true, true, "CBOffset"},
      {"CBMedia", kList, "TabSheet1", {124, 128, 75, 24}, "", true, true, "CBMedia"},
      {"CBWeight", kList, "TabSheet1", {124, 152, 75, 24}, "", true, true, "CBWeight"},
      {"CBUnroll", kList, "TabSheet1", {124, 176, 75, 24}, "", true, true, "CBUnroll"},
      {"CBAccel", kList, "TabSheet1", {124, 200, 75, 24}, "", true, true, "CBAccel"},
      {"CBSmooth", kList, "TabSheet1", {124, 224, 75, 24}, "", true, true, "CBSmooth"},
      {"BuUpdate", kButton, "TabSheet1", {12, 260, 75, 25}, "Update", false, true, "Update"},
      {"EdTestDraw_X", kEdit, "TabSheet2", {80, 52, 37, 17}, "100.0", true, true, "EdTestDraw_X"},
      {"BuScale1",
       kButton,
       "TabSheet2",
       {188, 62, 97, 25},
       "Scaling Test",
       true,
       true,
       "Scaling Test"},
      {"EdTestDraw_Y", kEdit, "TabSheet2", {80, 84, 37, 17}, "100.0", true, true, "EdTestDraw_Y"},
      {"EdMeasure_x", kEdit, "TabSheet2", {80, 156, 60, 24}, "100.0", true, true, "EdMeasure_x"},
      {"BuScale2", kButton, "TabSheet2", {192, 176, 75, 21}, "Calibrate", true, true, "Calibrate"},
      {"EdMeasure_y", kEdit, "TabSheet2", {80, 184, 60, 24}, "100.0", true, true, "EdMeasure_y"},
      {"LaDOVOV_X_Offset",
       kLabel,
       "TabSheet2",
       {92, 245, 0, 0},
       "0.000",
       true,
       true,
       "LaDOVOV_X_Offset"},
      {"EdDOVOV_X_Offset",
       kEdit,
       "TabSheet2",
       {184, 243, 45, 24},
       "0",
       true,
       true,
       "EdDOVOV_X_Offset"},
      {"UpDown1", kSpinner, "TabSheet2", {229, 243, 17, 24}, "", true, true, "UpDown1"},
      {"LaDOVOV_Y_Offset",
       kLabel,
       "TabSheet2",
       {92, 276, 0, 0},
       "0.000",
       true,
       true,
       "LaDOVOV_Y_Offset"},
      {"EdDOVOV_Y_Offset",
       kEdit,
       "TabSheet2",
       {184, 272, 45, 24},
       "0.000",
       true,
       true,
       "EdDOVOV_Y_Offset"},
      {"UpDown2", kSpinner, "TabSheet2", {229, 271, 17, 24}, "", true, true, "UpDown2"},
      {"BuDOVOVUpdate",
       kButton,
       "TabSheet2",
       {28, 299, 143, 27},
       "DOVOV Offset Update",
       false,
       false,
       "DOVOV Offset Update"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* w = Named(row.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), Named(row.parent));
    EXPECT_EQ(w->pos(), row.geometry.topLeft());
    if (row.geometry.width() != 0) {
      EXPECT_EQ(w->size(), row.geometry.size());
    } else {
      EXPECT_EQ(w->size(), w->sizeHint());
    }
    EXPECT_EQ(w->isEnabled(), row.enabled);
    EXPECT_EQ(!w->isHidden(), row.shown);
    EXPECT_EQ(w->accessibleName(), row.accessible);
    QString text;
    switch (row.kind) {
      case kButton:
        text = qobject_cast<QPushButton*>(w)->text();
        break;
      case kList:
        text = qobject_cast<ui::DropDownList*>(w)->Text();
        EXPECT_EQ(qobject_cast<ui::DropDownList*>(w)->ItemIndex(), -1);
        EXPECT_TRUE(qobject_cast<ui::DropDownList*>(w)->isEditable());
        break;
      case kLabel:
        text = qobject_cast<ui::AutoLabel*>(w)->Caption();
        break;
      case kEdit:
        text = qobject_cast<QLineEdit*>(w)->text();
        break;
      case kScroll:
        EXPECT_NE(qobject_cast<ui::ScrollBar*>(w), nullptr);
        break;
      case kSpinner:
        EXPECT_NE(qobject_cast<ui::UpDown*>(w), nullptr);
        break;
      case kPages:
        EXPECT_NE(qobject_cast<ui::PageControl*>(w), nullptr);
        break;
    }
    EXPECT_EQ(text, row.text);
  }
  EXPECT_FALSE(Edit(*form_, "EdTestDraw_X")->hasFrame());
  EXPECT_FALSE(Edit(*form_, "EdTestDraw_Y")->hasFrame());
  EXPECT_TRUE(Edit(*form_, "EdMeasure_x")->hasFrame());

  EXPECT_EQ(Pages(*form_, "TSSetting")->count(), 2);
  EXPECT_EQ(Pages(*form_, "TSSetting")->widget(0), Page(*form_, "TabSheet1"));
  EXPECT_EQ(Pages(*form_, "TSSetting")->tabText(0), "Setting");
  EXPECT_EQ(Pages(*form_, "TSSetting")->tabText(1), "Adjust");
  EXPECT_EQ(Pages(*form_, "TSSetting")->ActivePageIndex(), 0);
}

TEST_F(MainFormTest, ListItemsAndRanges) {
  const std::pair<const char*, QStringList> lists[] = {
      {"CBConnects", {}},
      {"CBOffset", {"0.000", "0.175", "0.250", "0.275", "0.300", "0.500", "0.750", "1.000"}},
      {"CBMedia", {"Single", "Roll"}},
      {"CBWeight", {"Heavy", "Light"}},
      {"CBUnroll", {"Disable", "Enable"}},
      {"CBAccel", {"Fine", "Draft"}},
      {"CBSmooth", {"Disable", "Enable"}},
  };
  for (const auto& [name, items] : lists) {
    SCOPED_TRACE(name);
    auto* list = qobject_cast<ui::DropDownList*>(Named(name));
    ASSERT_NE(list, nullptr);
    QStringList actual;
    for (int i = 0; i < list->count(); ++i) actual << list->itemText(i);
    EXPECT_EQ(actual, items);
  }

  EXPECT_EQ(Bar(*form_, "SBForce")->Min(), 5);
  EXPECT_EQ(Bar(*form_, "SBForce")->Max(), 400);
  EXPECT_EQ(Bar(*form_, "SBForce")->Position(), 5);
  EXPECT_EQ(Bar(*form_, "SBForce")->singleStep(), 1);
  EXPECT_EQ(Bar(*form_, "SBForce")->orientation(), Qt::Horizontal);
  for (ui::UpDown* spinner : {Spinner(*form_, "UpDown1"), Spinner(*form_, "UpDown2")}) {
    EXPECT_EQ(spinner->Min(), -100);
    EXPECT_EQ(spinner->Max(), 100);
    EXPECT_EQ(spinner->Position(), 0);
  }

  EXPECT_EQ(Timer(*form_, "Timer1")->Interval(), 100ms);
  EXPECT_EQ(Timer(*form_, "Timer2")->Interval(), 100ms);
  EXPECT_EQ(Timer(*form_, "Timer3")->Interval(), kTimer3);
  EXPECT_FALSE(Timer(*form_, "Timer1")->Enabled());
  EXPECT_FALSE(Timer(*form_, "Timer2")->Enabled());
  EXPECT_FALSE(Timer(*form_, "Timer3")->Enabled());

  EXPECT_EQ(form_->GetConnectionKind(), ConnectionKind::DirectUsb);
  EXPECT_FALSE(form_->Exchange().AwaitingReply());
}

TEST_F(MainFormTest, CaptionsAndSkyBlueStepLabels) {
  struct Row {
    const char* parent;
    QPoint at;
    const char* text;
    bool skyBlue;
  };
  const Row rows[] = {
      {"MainForm_", {180, 4}, "Model", false},
      {"MainForm_", {180, 20}, "Version", false},
      {"TabSheet1", {12, 8}, "Paper Length (X)", false},
      {"TabSheet1", {200, 8}, "mm", false},
      {"TabSheet1", {12, 28}, "Paper Width (Y)", false},
      {"TabSheet1", {200, 28}, "mm", false},
      {"TabSheet1", {12, 64}, "Blade Force", false},
      {"TabSheet1", {168, 64}, "g", false},
      {"TabSheet1", {12, 108}, "Blade Offset", false},
      {"TabSheet1", {200, 108}, "mm", false},
      {"TabSheet1", {12, 132}, "Media Type", false},
      {"TabSheet1", {12, 156}, "Media Weight", false},
      {"TabSheet1", {12, 180}, "Auto Unroll", false},
      {"TabSheet1", {12, 204}, "Vecter Quality", false},
      {"TabSheet1", {12, 228}, "Vecter Smooth", false},
      {"TabSheet2", {112, 4}, "STEP1", true},
      {"TabSheet2", {0, 24}, "Draw a square for testing", false},
      {"TabSheet2", {4, 52}, "Length (X)", false},
      {"TabSheet2", {128, 52}, "mm", false},
      {"TabSheet2", {4, 84}, "Width (Y)", false},
      {"TabSheet2", {128, 84}, "mm", false},
      {"TabSheet2", {112, 112}, "STEP2", true},
      {"TabSheet2", {0, 132}, "Measure and enter the actual output", false},
      {"TabSheet2", {4, 158}, "Length (X)", false},
      {"TabSheet2", {152, 160}, "mm", false},
      {"TabSheet2", {4, 186}, "Width (Y)", false},
      {"TabSheet2", {152, 188}, "mm", false},
      {"TabSheet2", {64, 216}, "DOVOV Offset Function", true},
      {"TabSheet2", {2, 245}, "KRS X Offset", false},
      {"TabSheet2", {138, 244}, "Adjust ", false},
      {"TabSheet2", {248, 246}, "mm", false},
      {"TabSheet2", {2, 276}, "KRS Y Offset", false},
      {"TabSheet2", {138, 274}, "Adjust ", false},
      {"TabSheet2", {248, 276}, "mm", false},
  };
  const QColor skyBlue(166, 202, 240);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.text << " at " << row.at.x() << "," << row.at.y());
    ui::AutoLabel* found = nullptr;
    for (auto* label :
         Named(row.parent)->findChildren<ui::AutoLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (label->pos() == row.at && label->Caption() == row.text) found = label;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size(), found->sizeHint());
    EXPECT_EQ(found->accessibleName(), row.text);
    EXPECT_EQ(found->autoFillBackground(), row.skyBlue);
    if (row.skyBlue) {
      EXPECT_EQ(found->palette().color(QPalette::Window), skyBlue);
    }
  }
}

TEST_F(MainFormTest, HiddenStatusFieldsHoldTextButAreNeverShown) {
  for (const char* name :
       {"LaSpeed", "LaOffset", "LaAccel", "LaSmooth", "LaUnroll", "LaMedia", "LaWeight", "LaXScale",
        "LaYScale", "LaCName", "LaDate", "LaTime", "KRSOFFSET_outputevalue"}) {
    SCOPED_TRACE(name);
    auto* field = qobject_cast<ui::AutoLabel*>(Named(name));
    ASSERT_NE(field, nullptr);
    field->SetCaption("\x1B.D6;13;-4:");
    EXPECT_EQ(field->Caption(), "\x1B.D6;13;-4:");
    EXPECT_FALSE(field->isVisible());
    EXPECT_FALSE(form_->rect().intersects(field->geometry()));
  }
  EXPECT_EQ(Label(*form_, "LaWeight"), Named("LaWeight"));
  EXPECT_EQ(Label(*form_, "KRSOFFSET_outputevalue"), Named("KRSOFFSET_outputevalue"));
}

// ---- keyboard ----

TEST_F(MainFormTest, TabWalksTheTopStripThenTheShownPage) {
  EnableAllActions();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));

  // The named control that owns the focus (a list's edit field, a page control's tab bar).
  // The control, placed on the window or a page, that holds the focus (a list's edit field
  // and the page control's tab bar stand for their owners).
  auto focused = [this]() -> QString {
    const QWidget* const containers[] = {form_.get(), Page(*form_, "TabSheet1"),
                                         Page(*form_, "TabSheet2")};
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
      if (std::find(std::begin(containers), std::end(containers), w->parentWidget()) !=
          std::end(containers)) {
        return w->objectName();
      }
    }
    return QString("(none)");
  };
  auto walk = [&] {
    Button(*form_, "BuConnect")->setFocus(Qt::TabFocusReason);
    QStringList seen{focused()};
    for (int i = 0; i < 30 && (seen.size() == 1 || seen.last() != "BuConnect"); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << focused();
    }
    return seen;
  };

  EXPECT_EQ(walk(),
            QStringList({"BuConnect", "CBConnects", "TSSetting", "CBMedia", "CBUnroll", "CBAccel",
                         "CBSmooth", "SBForce", "CBWeight", "BuUpdate", "CBOffset", "BuConnect"}));
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  EXPECT_EQ(walk(), QStringList({"BuConnect", "CBConnects", "TSSetting", "BuScale1", "BuScale2",
                                 "EdTestDraw_X", "EdTestDraw_Y", "EdMeasure_x", "EdMeasure_y",
                                 "BuDOVOVUpdate", "EdDOVOV_X_Offset", "EdDOVOV_Y_Offset", "UpDown1",
                                 "UpDown2", "BuConnect"}));
}

// ---- page-change reset ----

TEST_F(MainFormTest, EveryPageTurnByTheUserResetsTheSixEditsAndNothingElse) {
  const std::vector<QLineEdit*> edits = {
      Edit(*form_, "EdDOVOV_X_Offset"), Edit(*form_, "EdDOVOV_Y_Offset"),
      Edit(*form_, "EdTestDraw_X"),     Edit(*form_, "EdTestDraw_Y"),
      Edit(*form_, "EdMeasure_x"),      Edit(*form_, "EdMeasure_y")};
  const QStringList resetTexts = {"0.000", "0.000", "100.0", "100.0", "100.0", "100.0"};
  auto texts = [&] {
    QStringList all;
    for (QLineEdit* edit : edits) all << edit->text();
    return all;
  };
  auto typeIntoAll = [&] {
    for (QLineEdit* edit : edits) QTest::keyClicks(edit, "7x");
    ASSERT_NE(texts(), resetTexts);
  };

  // Other state the reset must leave alone.
  List(*form_, "CBOffset")->SetItemIndex(3);
  Label(*form_, "LaDOVOV_X_Offset")->SetCaption("0.3");
  Label(*form_, "LaDOVOV_Y_Offset")->SetCaption("-0.1");

  ClickTab(1);  // to "Adjust": the start text "0" of the X adjustment becomes "0.000" too
  EXPECT_EQ(texts(), resetTexts);
  QTest::mouseClick(Spinner(*form_, "UpDown1")->UpButton(), Qt::LeftButton);
  QTest::mouseClick(Spinner(*form_, "UpDown1")->UpButton(), Qt::LeftButton);
  QTest::mouseClick(Spinner(*form_, "UpDown2")->DownButton(), Qt::LeftButton);

  for (int target : {0, 1, 0, 1}) {
    SCOPED_TRACE(target);
    typeIntoAll();
    ClickTab(target);
    EXPECT_EQ(Pages(*form_, "TSSetting")->ActivePageIndex(), target);
    EXPECT_EQ(texts(), resetTexts);
    EXPECT_EQ(Spinner(*form_, "UpDown1")->Position(), 2);
    EXPECT_EQ(Spinner(*form_, "UpDown2")->Position(), -1);
    EXPECT_EQ(Label(*form_, "LaDOVOV_X_Offset")->Caption(), "0.3");
    EXPECT_EQ(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), "-0.1");
    EXPECT_EQ(List(*form_, "CBOffset")->ItemIndex(), 3);
  }

  // A turn made by code is not the user's and resets nothing.
  typeIntoAll();
  const QStringList typed = texts();
  Pages(*form_, "TSSetting")->SetActivePageIndex(0);
  EXPECT_EQ(texts(), typed);
}

// ---- the five action buttons and Timer3 ----

TEST_F(MainFormTest, EachActionButtonDisablesItselfAndStartsTimer3) {
  // With nothing read from a machine, "DOVOV Offset Update" writes nothing and does not go on to
  // the Connect handler.
  const std::pair<std::string, std::set<std::string>> rows[] = {
      {"BuConnect", {"BuConnect"}},         {"BuUpdate", {"BuUpdate"}},
      {"BuScale1", {"BuScale1"}},           {"BuScale2", {"BuScale2"}},
      {"BuDOVOVUpdate", {"BuDOVOVUpdate"}},
  };
  for (const auto& [name, disabled] : rows) {
    SCOPED_TRACE(name);
    EnableAllActions();
    Timer(*form_, "Timer3")->Stop();
    QTest::mouseClick(qobject_cast<QPushButton*>(Named(name.c_str())), Qt::LeftButton);
    EXPECT_TRUE(Timer(*form_, "Timer3")->Enabled());
    for (const char* button : {"BuConnect", "BuUpdate", "BuScale1", "BuScale2", "BuDOVOVUpdate"}) {
      EXPECT_EQ(Named(button)->isEnabled(), disabled.count(button) == 0) << button;
    }
  }
  Timer(*form_, "Timer3")->Stop();
}

TEST_F(MainFormTest, Timer3FiresAfterTheFirstOfSeveralPressesAndEnablesAllFive) {
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  ASSERT_FALSE(Button(*form_, "BuConnect")->isEnabled());  // no connection chosen yet
  ASSERT_FALSE(Button(*form_, "BuUpdate")->isEnabled());   // no identity reply yet
  ASSERT_TRUE(Button(*form_, "BuDOVOVUpdate")->isHidden());

  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(Button(*form_, "BuScale1"), Qt::LeftButton);
  QTest::qWait(200);
  const qint64 secondPress = clock.elapsed();
  QTest::mouseClick(Button(*form_, "BuScale2"), Qt::LeftButton);
  EXPECT_FALSE(Button(*form_, "BuScale1")->isEnabled());
  EXPECT_FALSE(Button(*form_, "BuScale2")->isEnabled());

  ASSERT_TRUE(QTest::qWaitFor([&] { return Button(*form_, "BuScale1")->isEnabled(); }, 3000));
  const qint64 fired = clock.elapsed();
  EXPECT_GE(fired, kTimer3.count());
  // Restarted by the second press, it could not have fired before secondPress + interval.
  EXPECT_LT(fired, secondPress + kTimer3.count());

  for (QPushButton* button :
       {Button(*form_, "BuUpdate"), Button(*form_, "BuConnect"), Button(*form_, "BuScale2"),
        Button(*form_, "BuDOVOVUpdate"), Button(*form_, "BuScale1")}) {
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  }
  EXPECT_TRUE(Button(*form_, "BuDOVOVUpdate")->isHidden());
  EXPECT_FALSE(Timer(*form_, "Timer3")->Enabled());
  QTest::qWait(kTimer3.count() + 100);
  EXPECT_EQ(std::count(form_->calls.begin(), form_->calls.end(), "Timer3Timer"), 1);
}

// ---- spinners ----

TEST_F(MainFormTest, SpinnerStepsReachTheirHandlersAndStopAtTheEnds) {
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  Spinner(*form_, "UpDown1")->SetPosition(99);
  Spinner(*form_, "UpDown2")->SetPosition(-100);
  for (int i = 0; i < 2; ++i)
    QTest::mouseClick(Spinner(*form_, "UpDown1")->UpButton(), Qt::LeftButton);
  QTest::mouseClick(Spinner(*form_, "UpDown2")->DownButton(), Qt::LeftButton);
  QTest::mouseClick(Spinner(*form_, "UpDown2")->UpButton(), Qt::LeftButton);

  EXPECT_EQ(form_->calls,
            std::vector<std::string>({"UpDown1ChangingEx(100)", "UpDown1ChangingEx(101)",
                                      "UpDown2ChangingEx(-101)", "UpDown2ChangingEx(-99)"}));
  EXPECT_EQ(Spinner(*form_, "UpDown1")->Position(), 100);
  EXPECT_EQ(Spinner(*form_, "UpDown2")->Position(), -99);
  // The edits show the position each last step led to, the one beyond the end included.
  EXPECT_EQ(Edit(*form_, "EdDOVOV_X_Offset")->text(), "2.525");
  EXPECT_EQ(Edit(*form_, "EdDOVOV_Y_Offset")->text(), "-2.475");

  // Not attached: typing moves no spinner, and the next step replaces what was typed.
  QTest::keyClicks(Edit(*form_, "EdDOVOV_X_Offset"), "7");
  EXPECT_EQ(Spinner(*form_, "UpDown1")->Position(), 100);
  QTest::mouseClick(Spinner(*form_, "UpDown1")->DownButton(), Qt::LeftButton);
  EXPECT_EQ(Edit(*form_, "EdDOVOV_X_Offset")->text(), "2.475");
}

// ---- guarded handlers ----

TEST_F(MainFormTest, AnErrorInAnyHandlerIsShownAndTheWindowGoesOn) {
  struct Row {
    const char* handler;
    std::function<void()> raise;
    const char* message;
    std::function<void(MainFormTest&)> trigger;
  };
  auto click = [](const char* button) {
    return
        [button](MainFormTest& t) { QTest::mouseClick(Button(*t.form_, button), Qt::LeftButton); };
  };
  const Row rows[] = {
      {"CBConnectsDropDown", [] { throw std::runtime_error("Error Read Handle"); },
       "Error Read Handle",
       [](MainFormTest& t) {
         List(*t.form_, "CBConnects")->showPopup();
         List(*t.form_, "CBConnects")->hidePopup();
       }},
      {"CBConnectsChange", [] { throw ConversionError("ttyS0"); },
       "'ttyS0' is not a valid floating point value",
       [](MainFormTest& t) { QTest::keyClicks(List(*t.form_, "CBConnects")->lineEdit(), "a"); }},
      {"BuConnectClick", [] { throw NoReplyError(); },
       "The cutter did not answer. Check that it is switched on and connected, then press "
       "Connect again.",
       click("BuConnect")},
      {"SBForceChange", [] { throw FloatingPointError(kInvalidOperation); },
       "Invalid floating point operation",
       [](MainFormTest& t) { Bar(*t.form_, "SBForce")->SetPosition(120); }},
      {"CBOffsetChange", [] { throw ConversionError("0,3"); },
       "'0,3' is not a valid floating point value",
       [](MainFormTest& t) { QTest::keyClicks(List(*t.form_, "CBOffset")->lineEdit(), ","); }},
      {"BuUpdateClick", [] { throw std::runtime_error("Error writing to port (Error: 5)"); },
       "Error writing to port (Error: 5)", click("BuUpdate")},
      {"TSSettingChange", [] { throw std::runtime_error("<b>not bold</b>"); }, "<b>not bold</b>",
       [](MainFormTest& t) { t.ClickTab(1); }},
      {"BuScale1Click", [] { throw FloatingPointError(kDivisionByZero); },
       "Floating point division by zero", click("BuScale1")},
      {"BuScale2Click", [] { throw ConversionError(""); }, "'' is not a valid floating point value",
       click("BuScale2")},
      {"UpDown1ChangingEx", [] { throw 42; }, "An unexpected error ended the action.",
       [](MainFormTest& t) {
         QTest::mouseClick(Spinner(*t.form_, "UpDown1")->UpButton(), Qt::LeftButton);
       }},
      {"UpDown2ChangingEx", [] { throw std::out_of_range("step"); }, "step",
       [](MainFormTest& t) {
         QTest::mouseClick(Spinner(*t.form_, "UpDown2")->DownButton(), Qt::LeftButton);
       }},
      {"BuDOVOVUpdateClick", [] { throw ConversionError("x"); },
       "'x' is not a valid floating point value", click("BuDOVOVUpdate")},
      {"Timer1Timer", [] { throw NoReplyError(); },
       "The cutter did not answer. Check that it is switched on and connected, then press "
       "Connect again.",
       [](MainFormTest& t) { Timer(*t.form_, "Timer1")->Start(); }},
      {"Timer2Timer", [] { throw FloatingPointError(kInvalidOperation); },
       "Invalid floating point operation",
       [](MainFormTest& t) { Timer(*t.form_, "Timer2")->Start(); }},
      {"Timer3Timer", [] { throw std::runtime_error("late"); }, "late",
       [](MainFormTest& t) { Timer(*t.form_, "Timer3")->Start(); }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.handler);
    EnableAllActions();
    messages_.clear();
    kinds_.clear();
    form_->failIn = row.handler;
    form_->raise = row.raise;
    row.trigger(*this);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.empty(); }, 2000));
    // A throwing timer handler did not get to stop its timer; keep it from raising again.
    Timer(*form_, "Timer1")->Stop();
    Timer(*form_, "Timer2")->Stop();
    Timer(*form_, "Timer3")->Stop();
    EXPECT_EQ(messages_, std::vector<QString>({row.message}));
    EXPECT_EQ(kinds_, std::vector<ui::MessageKind>({ui::MessageKind::Error}));
    EXPECT_TRUE(std::find(form_->calls.begin(), form_->calls.end(), row.handler) !=
                    form_->calls.end() ||
                std::string(row.handler).rfind("UpDown", 0) == 0);
    EXPECT_TRUE(form_->isVisible());
  }

  // The window goes on: with nothing failing, the handlers do their work again.
  form_->failIn.clear();
  messages_.clear();
  QTest::keyClicks(Edit(*form_, "EdMeasure_x"), "5");
  ClickTab(0);
  EXPECT_EQ(Edit(*form_, "EdMeasure_x")->text(), "100.0");
  Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  QTest::mouseClick(Button(*form_, "BuScale1"), Qt::LeftButton);
  EXPECT_FALSE(Button(*form_, "BuScale1")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Button(*form_, "BuScale1")->isEnabled(); }, 3000));
  // No machine was ever connected: the square went nowhere, and the window says so.
  EXPECT_EQ(messages_, std::vector<QString>({"The test square was not sent: no cutter is "
                                             "connected. Choose the cutter, press Connect, then "
                                             "press Scaling Test."}));
}

// The window with the production presenter: a real modal box, whose own event loop runs while it
// is open. On the "Adjust" page.
class MainFormMessageBoxTest : public ::testing::Test {
 protected:
  void Show(std::chrono::milliseconds timer3Interval) {
    ui::MainFormDependencies deps;
    deps.timer3Interval = timer3Interval;
    form_ = std::make_unique<InstrumentedForm>(std::move(deps));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    Pages(*form_, "TSSetting")->SetActivePageIndex(1);
  }

  // Calls step every 10 ms from the box's own loop while the window's box (its child, whatever
  // became of the window) is open, until step says it is done.
  void InTheBox(std::function<bool(QMessageBox& box)> step) {
    driver_.setInterval(10);
    QObject::connect(&driver_, &QTimer::timeout, [this, step = std::move(step)] {
      auto* box = form_->findChild<QMessageBox*>();
      if (box != nullptr && box->isVisible() && step(*box)) driver_.stop();
    });
    driver_.start();
  }

  std::unique_ptr<InstrumentedForm> form_;
  QTimer driver_;
};

// While the box of a failed handler is open, Timer3 goes on firing.
TEST_F(MainFormMessageBoxTest, FailedHandlerOpensAModalBoxWhileTimer3StillFires) {
  Show(200ms);
  InstrumentedForm& form = *form_;
  form.failIn = "BuScale2Click";
  form.raise = [] { throw ConversionError("<img src=x>"); };

  // As a press of "Scaling Test" begins (a press itself would now open a box of its own, as no
  // machine is connected): the button waits for Timer3.
  Button(form, "BuScale1")->setEnabled(false);
  Timer(form, "Timer3")->Start();

  QString shownText;
  Qt::TextFormat shownFormat = Qt::AutoText;
  bool enabledWhileOpen = false;
  InTheBox([&](QMessageBox& box) {
    if (!Button(form, "BuScale1")->isEnabled()) return false;
    enabledWhileOpen = true;
    shownText = box.text();
    shownFormat = box.textFormat();
    box.button(QMessageBox::Ok)->click();
    return true;
  });
  QTest::mouseClick(Button(form, "BuScale2"), Qt::LeftButton);  // returns once the box is dismissed

  EXPECT_TRUE(enabledWhileOpen);
  EXPECT_EQ(shownText, "'<img src=x>' is not a valid floating point value");
  EXPECT_EQ(shownFormat, Qt::PlainText);
  EXPECT_FALSE(Timer(form, "Timer3")->Enabled());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---- closing ----

// A close that comes while a handler's box is open (another part of the program, the session
// ending) waits until the handler has returned, also when Timer3 ticks within the box and a
// second close follows; then the window closes, and its timers are stopped.
TEST_F(MainFormMessageBoxTest, ACloseDuringAHandlersBoxIsCarriedOutAfterTheHandler) {
  Show(100ms);
  InstrumentedForm& form = *form_;
  std::vector<bool> closed;
  bool standsInTheBox = false;
  QElapsedTimer clock;
  clock.start();
  InTheBox([&](QMessageBox& box) {
    if (closed.empty()) {
      closed.push_back(form.close());
      return false;
    }
    // The second close after Timer3's tick, which the press started.
    if (closed.size() == 1 && clock.elapsed() < 5000) {
      if (Button(form, "BuScale1")->isEnabled()) closed.push_back(form.close());
      return false;
    }
    standsInTheBox = form.isVisible();
    box.button(QMessageBox::Ok)->click();
    return true;
  });
  // "Scaling Test" with no cutter connected: its handler says so in a box, and returns once the
  // box is dismissed.
  QTest::mouseClick(Button(form, "BuScale1"), Qt::LeftButton);

  EXPECT_EQ(closed, std::vector<bool>({false, false}));
  EXPECT_TRUE(standsInTheBox);
  EXPECT_EQ(form.calls, std::vector<std::string>({"BuScale1Click", "Timer3Timer"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
  EXPECT_FALSE(Timer(form, "Timer3")->Enabled());
}

// ---- calls from worker threads ----

TEST_F(MainFormTest, WorkerCallsRunOnTheWindowThreadAndTheirErrorsAreShown) {
  std::atomic<bool> cancel{false};
  std::thread::id ranOn;
  std::atomic<int> finished{0};
  bool firstRan = false;
  bool secondRan = false;
  std::thread worker([&] {
    firstRan = form_->Dispatcher().RunAndWait(
        [&] {
          ranOn = std::this_thread::get_id();
          Label(*form_, "LaCName")->SetCaption("from the worker");
        },
        cancel);
    secondRan = form_->Dispatcher().RunAndWait(
        [] { throw std::runtime_error("Error reading port (Error: 5)"); }, cancel);
    finished = 1;
  });
  const bool done = QTest::qWaitFor([&] { return finished.load() == 1; }, 5000);
  if (!done) {
    cancel = true;
    form_->Dispatcher().Wake();
  }
  worker.join();

  ASSERT_TRUE(done);
  EXPECT_TRUE(firstRan);
  EXPECT_TRUE(secondRan);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(Label(*form_, "LaCName")->Caption(), "from the worker");
  EXPECT_EQ(messages_, std::vector<QString>({"Error reading port (Error: 5)"}));
}

// ---- untrusted text ----

TEST_F(MainFormTest, MachineTextThatLooksLikeMarkupStaysLiteral) {
  const QString name = "<img src=x>";
  Label(*form_, "LaMName")->SetCaption(name);
  Label(*form_, "LaVer")->SetCaption("<b>1.0</b>");
  EXPECT_EQ(Label(*form_, "LaMName")->text(), name);
  EXPECT_GE(Label(*form_, "LaMName")->width(),
            Label(*form_, "LaMName")->fontMetrics().horizontalAdvance(name));
  EXPECT_GE(Label(*form_, "LaVer")->width(),
            Label(*form_, "LaVer")->fontMetrics().horizontalAdvance(QString("<b>1.0</b>")));

  const QList<QLabel*> labels = form_->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

}  // namespace
}  // namespace kolt2
