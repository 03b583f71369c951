#include "ui/qt/main_window.h"

#include <QTimer>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "ui/qt/form_builder.h"
#include "ui/qt/toolkit_controls.h"
#include "ui/qt/wire_log.h"
#include "window/layout.h"

namespace kolt2::ui {

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

template <typename Handler>
void MainWindow::RunGuarded(Handler&& handler) noexcept {
  window::RunGuarded(static_cast<window::FormHost&>(*this), std::forward<Handler>(handler));
}

MainWindow::MainWindow(MainFormDependencies deps)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      presenter_(deps.showMessage ? std::move(deps.showMessage)
                                  : ui::MessagePresenter(&ui::ShowModalMessage)) {
  Timer1 = new ui::Timer(deps.timer1Interval, this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer2 = new ui::Timer(deps.timer2Interval, this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer3 = new ui::Timer(deps.timer3Interval, this);
  Timer3->setObjectName(QStringLiteral("Timer3"));

  const ui::BuiltControls built = ui::BuildForm(*this, window::MainFormLayout());
  BindControls(built);
  toolkit_ = std::make_unique<ui::ToolkitControls>(built, *Timer1, *Timer2, *Timer3);

  // The window's own state comes after its controls, as the exchange may raise.
  form_ = std::make_unique<TMainForm_>(
      toolkit_->Controls(), static_cast<window::FormHost&>(*this), std::move(deps), [this] {
        // Worker thread: the window thread's event loop runs the queued calls. Posted by name,
        // so that nothing the worker wrote travels in the event except what Qt itself reads (a
        // functor would be written here and read by our code there, across a lock that
        // ThreadSanitizer cannot see inside Qt).
        QMetaObject::invokeMethod(this, "RunDispatchedCalls", Qt::QueuedConnection);
      });
  // What crosses the wire goes to the logging category kolt2.wire, off unless a rule turns it on.
  wireLog_ = std::make_unique<ui::WireLog>();
  form_->Exchange().SetWireTrace(wireLog_.get());
  // Last: no event reaches a handler before the handlers stand.
  BindEvents(built);
}

MainWindow::~MainWindow() {
  // Deleting the children below can still raise signals (a tab widget losing its pages reports
  // a page change); no handler may run on a window that is half gone.
  for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
  Timer1->Stop();
  Timer2->Stop();
  Timer3->Stop();
  // The port's event thread hands its events to this window: TMainForm_ ends it first thing,
  // while the controls and this window still stand.
  form_.reset();
}

void MainWindow::BindControls(const ui::BuiltControls& controls) {
  CBConnects = controls.Get<ui::DropDownList>("CBConnects");
  // The connection rules take a selected entry by its position and typed text by its exact
  // case; a typed text that happened to match an entry (a model name, an empty one) must not
  // turn into a choice of that device.
  CBConnects->SetTypedText(ui::DropDownList::TypedText::NeverAnItem);
  BuConnect = controls.Get<QPushButton>("BuConnect");
  LaMName = controls.Get<ui::AutoLabel>("LaMName");
  LaVer = controls.Get<ui::AutoLabel>("LaVer");
  TSSetting = controls.Get<ui::PageControl>("TSSetting");
  TabSheet1 = controls.Get<QWidget>("TabSheet1");
  TabSheet2 = controls.Get<QWidget>("TabSheet2");

  LaLength = controls.Get<ui::AutoLabel>("LaLength");
  LaWidth = controls.Get<ui::AutoLabel>("LaWidth");
  LaForce = controls.Get<ui::AutoLabel>("LaForce");
  SBForce = controls.Get<ui::ScrollBar>("SBForce");
  CBOffset = controls.Get<ui::DropDownList>("CBOffset");
  CBMedia = controls.Get<ui::DropDownList>("CBMedia");
  CBWeight = controls.Get<ui::DropDownList>("CBWeight");
  CBUnroll = controls.Get<ui::DropDownList>("CBUnroll");
  CBAccel = controls.Get<ui::DropDownList>("CBAccel");
  CBSmooth = controls.Get<ui::DropDownList>("CBSmooth");
  BuUpdate = controls.Get<QPushButton>("BuUpdate");

  EdTestDraw_X = controls.Get<QLineEdit>("EdTestDraw_X");
  EdTestDraw_Y = controls.Get<QLineEdit>("EdTestDraw_Y");
  BuScale1 = controls.Get<QPushButton>("BuScale1");
  EdMeasure_x = controls.Get<QLineEdit>("EdMeasure_x");
  EdMeasure_y = controls.Get<QLineEdit>("EdMeasure_y");
  BuScale2 = controls.Get<QPushButton>("BuScale2");
  LaDOVOV_X_Offset = controls.Get<ui::AutoLabel>("LaDOVOV_X_Offset");
  EdDOVOV_X_Offset = controls.Get<QLineEdit>("EdDOVOV_X_Offset");
  UpDown1 = controls.Get<ui::UpDown>("UpDown1");
  LaDOVOV_Y_Offset = controls.Get<ui::AutoLabel>("LaDOVOV_Y_Offset");
  EdDOVOV_Y_Offset = controls.Get<QLineEdit>("EdDOVOV_Y_Offset");
  UpDown2 = controls.Get<ui::UpDown>("UpDown2");
  BuDOVOVUpdate = controls.Get<QPushButton>("BuDOVOVUpdate");

  LaSpeed = controls.Get<ui::AutoLabel>("LaSpeed");
  LaOffset = controls.Get<ui::AutoLabel>("LaOffset");
  LaAccel = controls.Get<ui::AutoLabel>("LaAccel");
  LaSmooth = controls.Get<ui::AutoLabel>("LaSmooth");
  LaUnroll = controls.Get<ui::AutoLabel>("LaUnroll");
  LaMedia = controls.Get<ui::AutoLabel>("LaMedia");
  LaWeight = controls.Get<ui::AutoLabel>("LaWeight");
  LaXScale = controls.Get<ui::AutoLabel>("LaXScale");
  LaYScale = controls.Get<ui::AutoLabel>("LaYScale");
  LaCName = controls.Get<ui::AutoLabel>("LaCName");
  LaDate = controls.Get<ui::AutoLabel>("LaDate");
  LaTime = controls.Get<ui::AutoLabel>("LaTime");
  KRSOFFSET_outputevalue = controls.Get<ui::AutoLabel>("KRSOFFSET_outputevalue");
}

void MainWindow::BindEvents(const ui::BuiltControls& controls) {
  for (const window::EventRoute& route : window::MainFormEvents()) {
    const auto run = [this, &route](std::int16_t value = 0) {
      RunGuarded([&] { window::RunRoute(route, *this, value); });
    };
    const std::string_view name = route.control;
    QMetaObject::Connection connection;
    switch (route.event) {
      case window::ControlEvent::Click:
        connection =
            connect(controls.Get<QPushButton>(name), &QPushButton::clicked, this, [run] { run(); });
        break;
      case window::ControlEvent::DropDown:
        connection = connect(controls.Get<ui::DropDownList>(name), &ui::DropDownList::DropDown,
                             this, [run] { run(); });
        break;
      case window::ControlEvent::Change:
        if (auto* list = qobject_cast<ui::DropDownList*>(controls.Find(name))) {
          connection = connect(list, &ui::DropDownList::Change, this, [run] { run(); });
        } else {
          connection = connect(controls.Get<ui::ScrollBar>(name), &ui::ScrollBar::Change, this,
                               [run] { run(); });
        }
        break;
      case window::ControlEvent::PageChange:
        connection = connect(controls.Get<ui::PageControl>(name), &ui::PageControl::Change, this,
                             [run] { run(); });
        break;
      case window::ControlEvent::Step:
        connection = connect(controls.Get<ui::UpDown>(name), &ui::UpDown::ChangingEx, this,
                             [run](std::int16_t value) { run(value); });
        break;
      case window::ControlEvent::Tick:
        connection = connect(findChild<ui::Timer*>(Text(name), Qt::FindDirectChildrenOnly),
                             &ui::Timer::Tick, this, [run] { run(); });
        break;
    }
    // A route to a control the layout does not have is a fault in the tables, found at once.
    if (!connection) throw std::logic_error("the window has no control " + std::string(name));
    connections_.push_back(connection);
  }
}

void MainWindow::RunDispatchedCalls() {
  form_->RunDispatchedCalls();
}

void MainWindow::ShowMessage(const QString& text) {
  presenter_(this, text, ui::MessageKind::Information);
}

// ---- handlers: TMainForm_ holds them ----

void MainWindow::CBConnectsDropDown() {
  form_->CBConnectsDropDown();
}

void MainWindow::CBConnectsChange() {
  form_->CBConnectsChange();
}

void MainWindow::BuConnectClick() {
  form_->BuConnectClick();
}

void MainWindow::TSSettingChange() {
  form_->TSSettingChange();
}

void MainWindow::SBForceChange() {
  form_->SBForceChange();
}

void MainWindow::CBOffsetChange() {
  form_->CBOffsetChange();
}

void MainWindow::BuUpdateClick() {
  form_->BuUpdateClick();
}

void MainWindow::BuScale1Click() {
  form_->BuScale1Click();
}

void MainWindow::BuScale2Click() {
  form_->BuScale2Click();
}

void MainWindow::UpDown1ChangingEx(std::int16_t NewValue) {
  form_->UpDown1ChangingEx(NewValue);
}

void MainWindow::UpDown2ChangingEx(std::int16_t NewValue) {
  form_->UpDown2ChangingEx(NewValue);
}

void MainWindow::BuDOVOVUpdateClick() {
  form_->BuDOVOVUpdateClick();
}

void MainWindow::Timer1Timer() {
  form_->Timer1Timer();
}

void MainWindow::Timer2Timer() {
  form_->Timer2Timer();
}

void MainWindow::Timer3Timer() {
  form_->Timer3Timer();
}

// ---- what the handlers ask of the window ----

void MainWindow::Message(std::string_view text) {
  ShowMessage(Text(text));
}

void MainWindow::ErrorMessage(std::string_view text) {
  presenter_(this, Text(text), ui::MessageKind::Error);
}

void MainWindow::After(std::chrono::milliseconds delay, std::function<void()> call) {
  QTimer::singleShot(delay, this, [this, call = std::move(call)] { RunGuarded(call); });
}

void MainWindow::ClickConnect() {
  BuConnectClick();
}

}  // namespace kolt2::ui
