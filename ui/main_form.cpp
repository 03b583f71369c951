#include "ui/main_form.h"

#include <QTimer>
#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "connections/open_connection.h"
#include "connections/system_devices.h"
#include "connections/usb_if.h"
#include "exchange/commands.h"
#include "exchange/status_display.h"
#include "serial/comm.h"
#include "tuning/mark_offset.h"
#include "tuning/scaling.h"
#include "tuning/settings_update.h"
#include "ui/form_builder.h"
#include "ui/toolkit_controls.h"
#include "ui/wire_log.h"
#include "window/form_handlers.h"
#include "window/layout.h"

namespace kolt2 {

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Text(const QString& text) {
  return text.toStdString();
}

// A message the tool shows, with what the system reported on a line of its own.
QString WithDetail(std::string_view message, std::string_view detail) {
  QString text = Text(message);
  if (!detail.empty()) text += QLatin1Char('\n') + Text(detail);
  return text;
}

}  // namespace

template <typename Handler>
void TMainForm_::RunGuarded(Handler&& handler) noexcept {
  QString failure;
  try {
    handler();
    return;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("An unexpected error ended the action.");
  }
  try {
    presenter_(this, failure, ui::MessageKind::Error);
  } catch (...) {
    // Nothing is left to report the failure with; the window goes on regardless.
  }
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
                                  : ui::MessagePresenter(&ui::ShowModalMessage)),
      extraSerialPaths_(std::move(deps.extraSerialPaths)),
      connectPause_(deps.connectPause),
      openTiming_(deps.openTiming) {
  Timer1 = new ui::Timer(deps.timer1Interval, this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer2 = new ui::Timer(deps.timer2Interval, this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer3 = new ui::Timer(deps.timer3Interval, this);
  Timer3->setObjectName(QStringLiteral("Timer3"));

  const ui::BuiltControls built = ui::BuildForm(*this, window::MainFormLayout());
  BindControls(built);
  toolkit_ = std::make_unique<ui::ToolkitControls>(built, *Timer3);
  BindEvents();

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

// ---- handlers ----
//
// The action handlers share their first step: the pressed button stays disabled until Timer3
// fires, which keeps a double click from running an action twice.

ConnectionChoice TMainForm_::CurrentChoice() const {
  return {Text(CBConnects->Text()), CBConnects->ItemIndex()};
}

void TMainForm_::CBConnectsDropDown() {
  const ProbeFaultReport report = [this](const ProbeFault& fault) {
    ShowMessage(WithDetail(fault.message, fault.detail));
  };
  std::vector<ConnectionEntry> entries =
      RefreshConnectionList(ConnectionSources{*usbIf_, *vendor_, exchange_.get()}, report);
  // Extra paths are serial ports: they stand with the system's ones, before the vendor entries.
  auto vendorStart = std::find_if(entries.begin(), entries.end(), [](const ConnectionEntry& e) {
    return e.kind == ConnectionKind::VendorUsb;
  });
  std::vector<ConnectionEntry> extra;
  for (const std::string& path : extraSerialPaths_)
    extra.push_back({path, ConnectionKind::SerialPort, -1});
  entries.insert(vendorStart, extra.begin(), extra.end());

  QStringList items;
  for (const ConnectionEntry& entry : entries) items << Text(entry.text);
  entries_ = std::move(entries);
  CBConnects->SetItems(items);
}

void TMainForm_::CBConnectsChange() {
  connectionKind_ = SelectConnectionKind(connectionKind_, CurrentChoice(), entries_, *devices_);
  BuConnect->setEnabled(true);
}

void TMainForm_::BuConnectClick() {
  BuConnect->setEnabled(false);
  Timer3->Start();

  OpenedConnection opened;
  try {
    opened = OpenConnection(ConnectionParts{*comm1_, *exchange_, *usbIf_, *vendor_},
                            connectionKind_, CurrentChoice(), entries_, openTiming_);
  } catch (...) {
    // A Connect that fails forgets the connection before it, and what was read on it.
    exchange_->Attach(nullptr);
    throw;
  }
  exchange_->Attach(std::move(opened.transport));
  if (opened.outcome != OpenOutcome::Opened) {
    if (opened.outcome == OpenOutcome::NoLiveModemLine) {
      BuUpdate->setEnabled(false);
      BuDOVOVUpdate->setEnabled(false);
    }
    // The detail, when there is one, names the device and what lets the user open it.
    ShowMessage(WithDetail(kNoMachineConnected, opened.detail));
    return;
  }

  // Each waits for the reply to the one before; a machine that stops answering ends the handler
  // here with the exchange's error, and nothing further is sent.
  for (const CommandCode query : kConnectQueryOrder) exchange_->SendCommand(query);
  Timer1->Start();
  // Blocks the window thread on purpose: Timer1's tick must come after this handler, about 200 ms
  // after the identity query went out, and no event may be handled in between.
  if (connectPause_.count() > 0) std::this_thread::sleep_for(connectPause_);
}

void TMainForm_::TSSettingChange() {
  window::TSSettingChange(toolkit_->Controls());
}

void TMainForm_::SBForceChange() {
  LaForce->SetCaption(Text(ForceLabelText(SBForce->Position())));
}

void TMainForm_::CBOffsetChange() {
  // Converted first: a text that is not a number leaves BladeOffset as it was.
  const double offset = BladeOffsetFromText(Text(CBOffset->Text()));
  exchange_->WithStatus([offset](MachineStatus& status) { status.BladeOffset = offset; });
}

void TMainForm_::BuUpdateClick() {
  BuUpdate->setEnabled(false);
  Timer3->Start();
  if (const auto refusal = SettingsRefusal(exchange_->ReadOnConnection(SettingsQuery),
                                           exchange_->ReadOnConnection(IdentityQuery))) {
    ShowMessage(Text(*refusal));
    return;
  }
  SettingsSelection selection;
  selection.offsetIndex = CBOffset->ItemIndex();
  selection.weightIndex = CBWeight->ItemIndex();
  selection.accelIndex = CBAccel->ItemIndex();
  selection.smoothIndex = CBSmooth->ItemIndex();
  selection.unrollIndex = CBUnroll->ItemIndex();
  selection.mediaIndex = CBMedia->ItemIndex();
  selection.forcePosition = SBForce->Position();
  const std::string model =
      exchange_->WithStatus([](const MachineStatus& status) { return status.ModelName; });
  // Eight writes, one command each, without waiting for any reply; every one is attempted, and
  // what did not go through is reported once they all have been.
  std::vector<WriteResult> results;
  for (const std::string& command : SettingsUpdateCommands(selection, model))
    results.push_back(exchange_->WriteToMachine(command));
  ReportWrites(TuningAction::Settings, results);
}

void TMainForm_::BuScale1Click() {
  BuScale1->setEnabled(false);
  Timer3->Start();
  const WriteResult result = exchange_->SendCommand(TestSquareCommand, [this] {
    return TestSquareText(Text(EdTestDraw_X->text()), Text(EdTestDraw_Y->text()));
  });
  ReportWrites(TuningAction::TestSquare, {&result, 1});
}

void TMainForm_::BuScale2Click() {
  BuScale2->setEnabled(false);
  Timer3->Start();
  // New factors are computed from the current ones, so only factors read from this machine, on
  // this connection, may be used: after a Connect that failed they may be another machine's, or
  // the zeros of a machine never read.
  const std::pair<double, double> factors = exchange_->WithStatus(
      [](const MachineStatus& status) { return std::pair(status.XScale, status.YScale); });
  const double xScale = factors.first;
  const double yScale = factors.second;
  if (const auto refusal =
          CalibrationRefusal(exchange_->ReadOnConnection(ScaleQuery), xScale, yScale)) {
    ShowMessage(Text(*refusal));
    return;
  }
  const auto sizes = [this] {
    return ReadScaleSizes(Text(EdTestDraw_X->text()), Text(EdTestDraw_Y->text()),
                          Text(EdMeasure_x->text()), Text(EdMeasure_y->text()));
  };
  if (!SizesWithinBand(sizes())) {
    ShowMessage(Text(kCalibrationBandMessage));
    return;
  }
  const WriteResult result = exchange_->SendCommand(
      CalibrationCommand, [&] { return CalibrationText(sizes(), xScale, yScale); });
  ReportWrites(TuningAction::Calibration, {&result, 1});
}

void TMainForm_::UpDown1ChangingEx(std::int16_t NewValue) {
  EdDOVOV_X_Offset->setText(Text(SpinnerEditText(NewValue)));
}

void TMainForm_::UpDown2ChangingEx(std::int16_t NewValue) {
  EdDOVOV_Y_Offset->setText(Text(SpinnerEditText(NewValue)));
}

void TMainForm_::BuDOVOVUpdateClick() {
  BuDOVOVUpdate->setEnabled(false);
  Timer3->Start();
  // The adjustment is added to the offsets the labels show, so they must be the ones read from
  // this machine on this connection: not another machine's, and not older values left by a
  // display step that came before the reply.
  const MachineStatus status = exchange_->Status();
  MarkOffsetReadings readings;
  readings.identityRead = exchange_->ReadOnConnection(IdentityQuery);
  readings.model = status.ModelName;
  readings.offsetsRead = exchange_->ReadOnConnection(MarkOffsetQuery);
  if (readings.offsetsRead) {
    const MarkOffsetLabels read = PlanMarkOffsetLabels(status);
    readings.shownAsRead =
        LaDOVOV_X_Offset->Caption() == Text(read.x) && LaDOVOV_Y_Offset->Caption() == Text(read.y);
  }
  if (const auto refusal = MarkOffsetRefusal(readings)) {
    ShowMessage(Text(*refusal));
    return;
  }
  // Every text is read before anything changes, so a bad one leaves the offsets, the machine and
  // the connection as they were.
  const MarkOffsetUpdate update =
      PlanMarkOffsetUpdate(Text(EdDOVOV_X_Offset->text()), Text(EdDOVOV_Y_Offset->text()),
                           Text(LaDOVOV_X_Offset->Caption()), Text(LaDOVOV_Y_Offset->Caption()));
  exchange_->WithStatus([&update](MachineStatus& held) {
    held.MarkXOffset = update.markXOffset;
    held.MarkYOffset = update.markYOffset;
  });
  // They now hold what is about to be written, no longer what was read.
  exchange_->ForgetReading(MarkOffsetQuery);
  KRSOFFSET_outputevalue->SetCaption(Text(update.command));
  const WriteResult results[] = {exchange_->WriteToMachine(update.command),
                                 exchange_->WriteToMachine(kClosingCommand)};
  // A machine that did not take them is not connected again: the message says what happened and
  // that Connect reads the offsets afresh; a Connect now would only add a second failure to it.
  if (!ReportWrites(TuningAction::MarkOffsets, results)) return;
  // Reads the new offsets back: the display of the Connect asks for them on models with the
  // sensor.
  BuConnectClick();
}

void TMainForm_::Timer1Timer() {
  // One tick per Connect, also when something below raises.
  struct StopAtExit {
    ui::Timer* timer;
    ~StopAtExit() { timer->Stop(); }
  } stop{Timer1};

  // The snapshot and the clearing of IdentityReceived are one step under the exchange's lock, so
  // an identity parsed meanwhile is neither lost nor applied twice.
  const StatusDisplayPlan plan = exchange_->WithStatus([](MachineStatus& status) {
    StatusDisplayPlan computed = PlanStatusDisplay(status);
    status.IdentityReceived = 0;
    return computed;
  });
  window::ApplyStatusDisplay(toolkit_->Controls(), plan);

  if (plan.model && plan.model->queryMarkOffsets) {
    // Last, so that an error it raises (left by the identity reply) ends the tick with the
    // display already filled.
    exchange_->SendCommand(MarkOffsetQuery);
    Timer2->Start();
  } else {
    RaiseSettledReplyFailure();
    if (plan.model && plan.captions.LaMName.empty()) ShowMessage(Text(kNoModelNamedMessage));
  }
}

void TMainForm_::RaiseSettledReplyFailure() {
  // The last query of a display step is followed by no further query that would raise its
  // failure, and the next Connect forgets it; so it is reported here. A reply still awaited is
  // looked at again once it is overdue, so that a machine that stopped answering at the last
  // query is reported too.
  if (std::exception_ptr failure = exchange_->TakeReplyFailure()) std::rethrow_exception(failure);
  if (const std::chrono::milliseconds left = exchange_->TimeLeftForReply(); left.count() > 0) {
    QTimer::singleShot(left, this, [this] { RunGuarded([this] { RaiseSettledReplyFailure(); }); });
  }
}

bool TMainForm_::ReportWrites(TuningAction action, std::span<const WriteResult> results) {
  const std::optional<std::string> message =
      WriteFailureMessage(action, results, exchange_->Attached().Name());
  if (message) ShowMessage(Text(*message));
  return !message;
}

void TMainForm_::Timer2Timer() {
  struct StopAtExit {
    ui::Timer* timer;
    ~StopAtExit() { timer->Stop(); }
  } stop{Timer2};
  const MarkOffsetLabels labels = PlanMarkOffsetLabels(exchange_->Status());
  LaDOVOV_X_Offset->SetCaption(Text(labels.x));
  LaDOVOV_Y_Offset->SetCaption(Text(labels.y));
  RaiseSettledReplyFailure();
}

void TMainForm_::Timer3Timer() {
  window::Timer3Timer(toolkit_->Controls());
}

}  // namespace kolt2
