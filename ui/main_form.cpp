#include "ui/main_form.h"

#include <QTimer>
#include <functional>
#include <string_view>
#include <utility>

#include "connections/system_devices.h"
#include "connections/usb_if.h"
#include "serial/comm.h"
#include "ui/form_builder.h"
#include "ui/toolkit_controls.h"
#include "ui/wire_log.h"
#include "window/layout.h"

namespace kolt2 {

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

template <typename Handler>
void TMainForm_::RunGuarded(Handler&& handler) noexcept {
  window::RunGuarded(static_cast<window::FormHost&>(*this), std::forward<Handler>(handler));
}

template <typename Sender, typename Signal>
void TMainForm_::On(Sender* sender, Signal signal, void (TMainForm_::*handler)()) {
  connections_.push_back(
      connect(sender, signal, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); }));
}

TMainForm_::TMainForm_(MainFormDependencies deps)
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
  dispatcher_ = std::make_unique<WindowDispatcher>([this] {
    // Worker thread: the window thread's event loop runs the queued calls. Posted by name, so
    // that nothing the worker wrote travels in the event except what Qt itself reads (a functor
    // would be written here and read by our code there, across a lock that ThreadSanitizer
    // cannot see inside Qt).
    QMetaObject::invokeMethod(this, "RunDispatchedCalls", Qt::QueuedConnection);
  });
  comm1_ = std::make_unique<TComm>();
  comm1_->SetDeviceName("Com1");
  comm1_->SetMonitorEvents(TCommEventTypes::All());
  comm1_->SetDispatcher(dispatcher_.get());

  devices_ = deps.devices;
  if (devices_ == nullptr) {
    ownDevices_ = MakeSystemDevices();
    devices_ = ownDevices_.get();
  }
  usbIf_ = std::make_unique<CUsbIF>(*devices_);
  vendor_ = deps.vendor;
  if (vendor_ == nullptr) {
    ownVendor_ = MakeSystemVendorUsb();
    vendor_ = ownVendor_.get();
  }
  exchange_ = std::make_unique<CommandExchange>(deps.exchangeTiming);
  // What crosses the wire goes to the logging category kolt2.wire, off unless a rule turns it on.
  wireLog_ = std::make_unique<ui::WireLog>();
  exchange_->SetWireTrace(wireLog_.get());
  handlers_ = std::make_unique<window::MainFormHandlers>(
      toolkit_->Controls(), static_cast<window::FormHost&>(*this),
      window::FormParts{*exchange_, *comm1_, *usbIf_, *vendor_, *devices_,
                        std::move(deps.extraSerialPaths), deps.openTiming, deps.connectPause});
  // Last: no event reaches a handler before the handlers stand.
  BindEvents();
}

TMainForm_::~TMainForm_() {
  // Deleting the children below can still raise signals (a tab widget losing its pages reports
  // a page change); no handler may run on a window that is half gone.
  for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
  Timer1->Stop();
  Timer2->Stop();
  Timer3->Stop();
  // The port's event thread hands its events to this window through the dispatcher: it has to
  // end while both still exist, and before the exchange that reads through the port goes.
  try {
    if (comm1_) comm1_->Close();
  } catch (...) {
    // Nothing can be reported any more; the component closes what is left when destroyed.
  }
}

void TMainForm_::BindControls(const ui::BuiltControls& controls) {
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

void TMainForm_::BindEvents() {
  On(CBConnects, &ui::DropDownList::DropDown, &TMainForm_::CBConnectsDropDown);
  On(CBConnects, &ui::DropDownList::Change, &TMainForm_::CBConnectsChange);
  On(BuConnect, &QPushButton::clicked, &TMainForm_::BuConnectClick);
  On(TSSetting, &ui::PageControl::Change, &TMainForm_::TSSettingChange);
  On(SBForce, &ui::ScrollBar::Change, &TMainForm_::SBForceChange);
  On(CBOffset, &ui::DropDownList::Change, &TMainForm_::CBOffsetChange);
  On(BuUpdate, &QPushButton::clicked, &TMainForm_::BuUpdateClick);
  On(BuScale1, &QPushButton::clicked, &TMainForm_::BuScale1Click);
  On(BuScale2, &QPushButton::clicked, &TMainForm_::BuScale2Click);
  On(BuDOVOVUpdate, &QPushButton::clicked, &TMainForm_::BuDOVOVUpdateClick);
  On(Timer1, &ui::Timer::Tick, &TMainForm_::Timer1Timer);
  On(Timer2, &ui::Timer::Tick, &TMainForm_::Timer2Timer);
  On(Timer3, &ui::Timer::Tick, &TMainForm_::Timer3Timer);
  connections_.push_back(connect(UpDown1, &ui::UpDown::ChangingEx, this, [this](std::int16_t v) {
    RunGuarded([&] { UpDown1ChangingEx(v); });
  }));
  connections_.push_back(connect(UpDown2, &ui::UpDown::ChangingEx, this, [this](std::int16_t v) {
    RunGuarded([&] { UpDown2ChangingEx(v); });
  }));
}

void TMainForm_::RunDispatchedCalls() {
  RunGuarded([this] { dispatcher_->RunPending(); });
}

void TMainForm_::ShowMessage(const QString& text) {
  presenter_(this, text, ui::MessageKind::Information);
}

// ---- handlers: written against the toolkit interface in window/ ----

void TMainForm_::CBConnectsDropDown() {
  handlers_->CBConnectsDropDown();
}

void TMainForm_::CBConnectsChange() {
  handlers_->CBConnectsChange();
}

void TMainForm_::BuConnectClick() {
  handlers_->BuConnectClick();
}

void TMainForm_::TSSettingChange() {
  handlers_->TSSettingChange();
}

void TMainForm_::SBForceChange() {
  handlers_->SBForceChange();
}

void TMainForm_::CBOffsetChange() {
  handlers_->CBOffsetChange();
}

void TMainForm_::BuUpdateClick() {
  handlers_->BuUpdateClick();
}

void TMainForm_::BuScale1Click() {
  handlers_->BuScale1Click();
}

void TMainForm_::BuScale2Click() {
  handlers_->BuScale2Click();
}

void TMainForm_::UpDown1ChangingEx(std::int16_t NewValue) {
  handlers_->UpDown1ChangingEx(NewValue);
}

void TMainForm_::UpDown2ChangingEx(std::int16_t NewValue) {
  handlers_->UpDown2ChangingEx(NewValue);
}

void TMainForm_::BuDOVOVUpdateClick() {
  handlers_->BuDOVOVUpdateClick();
}

void TMainForm_::Timer1Timer() {
  handlers_->Timer1Timer();
}

void TMainForm_::Timer2Timer() {
  handlers_->Timer2Timer();
}

void TMainForm_::Timer3Timer() {
  handlers_->Timer3Timer();
}

ConnectionKind TMainForm_::GetConnectionKind() const {
  return handlers_->GetConnectionKind();
}

// ---- what the handlers ask of the window ----

void TMainForm_::Message(std::string_view text) {
  ShowMessage(Text(text));
}

void TMainForm_::ErrorMessage(std::string_view text) {
  presenter_(this, Text(text), ui::MessageKind::Error);
}

void TMainForm_::After(std::chrono::milliseconds delay, std::function<void()> call) {
  QTimer::singleShot(delay, this, [this, call = std::move(call)] { RunGuarded(call); });
}

void TMainForm_::ClickConnect() {
  BuConnectClick();
}

}  // namespace kolt2
