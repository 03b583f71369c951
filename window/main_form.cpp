#include "window/main_form.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "connections/system_devices.h"
#include "connections/usb_if.h"
#include "connections/vendor_usb.h"
#include "exchange/commands.h"
#include "exchange/exchange.h"
#include "exchange/status_display.h"
#include "serial/comm.h"
#include "tuning/mark_offset.h"
#include "tuning/scaling.h"
#include "tuning/settings_update.h"
#include "window/form_handlers.h"

namespace kolt2 {

using window::Timer;

namespace {

// Runs a handler as the window runs every one: an exception that leaves it ends that handler and
// is shown in an error box with its text, in the window's language when it is one of ours, and
// the window goes on.
template <typename Handler>
void RunGuarded(window::FormHost& host, const window::Translation& translation,
                Handler&& handler) noexcept {
  std::string failure;
  try {
    try {
      handler();
      return;
    } catch (const MessageError& error) {
      failure = translation(error.Said());
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = translation(Translatable("An unexpected error ended the action."));
    }
  } catch (...) {
    // Putting the text into the language failed (no memory): the English will do.
    failure = "An unexpected error ended the action.";
  }
  try {
    host.ErrorMessage(failure);
  } catch (...) {
    // Nothing is left to report the failure with; the window goes on regardless.
  }
}

// The route that runs this handler.
const window::EventRoute& RouteTo(void (TMainForm_::*handler)()) {
  for (const window::EventRoute& route : window::MainFormEvents())
    if (route.handler == handler) return route;
  throw std::logic_error("the event table routes no event to a handler that the window runs");
}

// Stops a timer when its tick ends, also when something in the tick raises, unless the tick asked
// for another.
class StopAtExit {
 public:
  explicit StopAtExit(Timer* timer) : timer_(timer) {}
  ~StopAtExit() {
    if (!again_) timer_->Stop();
  }
  StopAtExit(const StopAtExit&) = delete;
  StopAtExit& operator=(const StopAtExit&) = delete;
  void TickAgain() { again_ = true; }

 private:
  Timer* timer_;
  bool again_ = false;
};

}  // namespace

TMainForm_::TMainForm_(const window::FormControls& controls, window::FormHost& host,
                       FormDependencies deps, std::function<void()> notifyWindowThread)
    : controls_(controls),
      host_(host),
      translation_(deps.translation),
      extraSerialPaths_(std::move(deps.extraSerialPaths)),
      openTiming_(deps.openTiming),
      connectPause_(deps.connectPause) {
  dispatcher_ = std::make_unique<WindowDispatcher>(std::move(notifyWindowThread));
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
}

TMainForm_::~TMainForm_() {
  StopTimers();
  try {
    comm1_->Close();
  } catch (...) {
    // Nothing can be reported any more; the component closes what is left when destroyed.
  }
}

template <typename Call>
void TMainForm_::Guarded(Call&& call) noexcept {
  ++running_;
  RunGuarded(host_, translation_, std::forward<Call>(call));
  if (--running_ > 0 || !closeWanted_) return;
  closeWanted_ = false;
  try {
    host_.CloseLater();
  } catch (...) {
    // The window stays open; the user can close it again.
  }
}

void TMainForm_::Run(const window::EventRoute& route, std::int16_t value) {
  if (observer_) observer_(route, value);
  if (route.stepHandler != nullptr) {
    (this->*route.stepHandler)(value);
  } else if (route.handler != nullptr) {
    (this->*route.handler)();
  }
}

void TMainForm_::Raise(std::string_view control, window::ControlEvent event, std::int16_t value) {
  if (closed_) return;
  if (const window::EventRoute* route = window::FindRoute(control, event))
    Guarded([&] { Run(*route, value); });
}

void TMainForm_::RunDispatchedCalls() {
  // Also once the window has accepted to close: the event thread waits until its call has run.
  Guarded([this] { dispatcher_->RunPending(); });
}

bool TMainForm_::AcceptClose() {
  if (running_ > 0) {
    closeWanted_ = true;
    return false;
  }
  if (!closed_) {
    closed_ = true;
    StopTimers();
  }
  return true;
}

void TMainForm_::StopTimers() {
  for (const window::TimerRow& timer : window::MainFormLayout().timers)
    (controls_.*timer.member)->Stop();
}

// The action handlers share their first step: the pressed button stays disabled until Timer3
// fires, which keeps a double click from running an action twice.

ConnectionChoice TMainForm_::CurrentChoice() const {
  return {controls_.CBConnects->Text(), controls_.CBConnects->ItemIndex()};
}

void TMainForm_::CBConnectsDropDown() {
  const ProbeFaultReport report = [this](const ProbeFault& fault) {
    Show(fault.message, fault.detail);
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

  std::vector<std::string> items;
  for (const ConnectionEntry& entry : entries) items.push_back(entry.text);
  entries_ = std::move(entries);
  controls_.CBConnects->SetItems(items);
}

void TMainForm_::CBConnectsChange() {
  connectionKind_ = SelectConnectionKind(connectionKind_, CurrentChoice(), entries_, *devices_);
  controls_.BuConnect->SetEnabled(true);
}

void TMainForm_::BuConnectClick() {
  controls_.BuConnect->SetEnabled(false);
  controls_.Timer3->Start();

  CommandExchange& exchange = *exchange_;
  OpenedConnection opened;
  try {
    opened = OpenConnection(ConnectionParts{*comm1_, exchange, *usbIf_, *vendor_}, connectionKind_,
                            CurrentChoice(), entries_, openTiming_);
  } catch (...) {
    // A Connect that fails forgets the connection before it, and what was read on it.
    exchange.Attach(nullptr);
    throw;
  }
  exchange.Attach(std::move(opened.transport));
  if (opened.outcome != OpenOutcome::Opened) {
    if (opened.outcome == OpenOutcome::NoLiveModemLine) {
      controls_.BuUpdate->SetEnabled(false);
      controls_.BuDOVOVUpdate->SetEnabled(false);
    }
    // The detail, when there is one, names the device and what lets the user open it.
    Show(kNoMachineConnected, opened.detail);
    return;
  }

  // Each waits for the reply to the one before; a machine that stops answering ends the handler
  // here with the exchange's error, and nothing further is sent.
  for (const CommandCode query : kConnectQueryOrder) exchange.SendCommand(query);
  controls_.Timer1->Start();
  // Blocks the window thread on purpose: Timer1's tick must come after this handler, about 200 ms
  // after the identity query went out, and no event may be handled in between.
  if (connectPause_.count() > 0) std::this_thread::sleep_for(connectPause_);
}

void TMainForm_::TSSettingChange() {
  window::TSSettingChange(controls_);
}

void TMainForm_::SBForceChange() {
  controls_.LaForce->SetCaption(ForceLabelText(controls_.SBForce->Position()));
}

void TMainForm_::CBOffsetChange() {
  // Converted first: a text that is not a number leaves BladeOffset as it was.
  const double offset = BladeOffsetFromText(controls_.CBOffset->Text());
  exchange_->WithStatus([offset](MachineStatus& status) { status.BladeOffset = offset; });
}

void TMainForm_::BuUpdateClick() {
  controls_.BuUpdate->SetEnabled(false);
  controls_.Timer3->Start();
  CommandExchange& exchange = *exchange_;
  if (const auto refusal = SettingsRefusal(exchange.ReadOnConnection(SettingsQuery),
                                           exchange.ReadOnConnection(IdentityQuery))) {
    Show(*refusal);
    return;
  }
  SettingsSelection selection;
  selection.offsetIndex = controls_.CBOffset->ItemIndex();
  selection.weightIndex = controls_.CBWeight->ItemIndex();
  selection.accelIndex = controls_.CBAccel->ItemIndex();
  selection.smoothIndex = controls_.CBSmooth->ItemIndex();
  selection.unrollIndex = controls_.CBUnroll->ItemIndex();
  selection.mediaIndex = controls_.CBMedia->ItemIndex();
  selection.forcePosition = controls_.SBForce->Position();
  const std::string model =
      exchange.WithStatus([](const MachineStatus& status) { return status.ModelName; });
  // Eight writes, one command each, without waiting for any reply; every one is attempted, and
  // what did not go through is reported once they all have been.
  std::vector<WriteResult> results;
  for (const std::string& command : SettingsUpdateCommands(selection, model))
    results.push_back(exchange.WriteToMachine(command));
  ReportWrites(TuningAction::Settings, results);
}

void TMainForm_::BuScale1Click() {
  controls_.BuScale1->SetEnabled(false);
  controls_.Timer3->Start();
  const WriteResult result = exchange_->SendCommand(TestSquareCommand, [this] {
    return TestSquareText(controls_.EdTestDraw_X->Text(), controls_.EdTestDraw_Y->Text());
  });
  ReportWrites(TuningAction::TestSquare, {&result, 1});
}

void TMainForm_::BuScale2Click() {
  controls_.BuScale2->SetEnabled(false);
  controls_.Timer3->Start();
  CommandExchange& exchange = *exchange_;
  // New factors are computed from the current ones, so only factors read from this machine, on
  // this connection, may be used: after a Connect that failed they may be another machine's, or
  // the zeros of a machine never read.
  const std::pair<double, double> factors = exchange.WithStatus(
      [](const MachineStatus& status) { return std::pair(status.XScale, status.YScale); });
  const double xScale = factors.first;
  const double yScale = factors.second;
  if (const auto refusal =
          CalibrationRefusal(exchange.ReadOnConnection(ScaleQuery), xScale, yScale)) {
    Show(*refusal);
    return;
  }
  const auto sizes = [this] {
    return ReadScaleSizes(controls_.EdTestDraw_X->Text(), controls_.EdTestDraw_Y->Text(),
                          controls_.EdMeasure_x->Text(), controls_.EdMeasure_y->Text());
  };
  if (!SizesWithinBand(sizes())) {
    Show(kCalibrationBandMessage);
    return;
  }
  const WriteResult result = exchange.SendCommand(
      CalibrationCommand, [&] { return CalibrationText(sizes(), xScale, yScale); });
  ReportWrites(TuningAction::Calibration, {&result, 1});
}

void TMainForm_::UpDown1ChangingEx(std::int16_t NewValue) {
  controls_.EdDOVOV_X_Offset->SetText(SpinnerEditText(NewValue));
}

void TMainForm_::UpDown2ChangingEx(std::int16_t NewValue) {
  controls_.EdDOVOV_Y_Offset->SetText(SpinnerEditText(NewValue));
}

void TMainForm_::BuDOVOVUpdateClick() {
  controls_.BuDOVOVUpdate->SetEnabled(false);
  controls_.Timer3->Start();
  CommandExchange& exchange = *exchange_;
  // The adjustment is added to the offsets the labels show, so they must be the ones read from
  // this machine on this connection: not another machine's, and not older values left by a
  // display step that came before the reply.
  const MachineStatus status = exchange.Status();
  MarkOffsetReadings readings;
  readings.identityRead = exchange.ReadOnConnection(IdentityQuery);
  readings.model = status.ModelName;
  readings.offsetsRead = exchange.ReadOnConnection(MarkOffsetQuery);
  if (readings.offsetsRead) {
    const MarkOffsetLabels read = PlanMarkOffsetLabels(status);
    readings.shownAsRead = controls_.LaDOVOV_X_Offset->Caption() == read.x &&
                           controls_.LaDOVOV_Y_Offset->Caption() == read.y;
  }
  if (const auto refusal = MarkOffsetRefusal(readings)) {
    Show(*refusal);
    return;
  }
  // Every text is read before anything changes, so a bad one leaves the offsets, the machine and
  // the connection as they were.
  const MarkOffsetUpdate update = PlanMarkOffsetUpdate(
      controls_.EdDOVOV_X_Offset->Text(), controls_.EdDOVOV_Y_Offset->Text(),
      controls_.LaDOVOV_X_Offset->Caption(), controls_.LaDOVOV_Y_Offset->Caption());
  exchange.WithStatus([&update](MachineStatus& held) {
    held.MarkXOffset = update.markXOffset;
    held.MarkYOffset = update.markYOffset;
  });
  // They now hold what is about to be written, no longer what was read.
  exchange.ForgetReading(MarkOffsetQuery);
  controls_.KRSOFFSET_outputevalue->SetCaption(update.command);
  const WriteResult results[] = {exchange.WriteToMachine(update.command),
                                 exchange.WriteToMachine(kClosingCommand)};
  // A machine that did not take them is not connected again: the message says what happened and
  // that Connect reads the offsets afresh; a Connect now would only add a second failure to it.
  if (!ReportWrites(TuningAction::MarkOffsets, results)) return;
  // Reads the new offsets back, as a click on "Connect" would: the display of the Connect asks
  // for them on models with the sensor.
  Run(RouteTo(&TMainForm_::BuConnectClick));
}

void TMainForm_::Timer1Timer() {
  // One tick per Connect, also when something below raises; more while the identity reply is
  // still on its way (a slow or loaded line can deliver it after the first tick), so that the
  // window is adapted to the model once it has come instead of never.
  StopAtExit stop(controls_.Timer1);

  // The snapshot and the clearing of IdentityReceived are one step under the exchange's lock, so
  // an identity parsed meanwhile is neither lost nor applied twice.
  const StatusDisplayPlan plan = exchange_->WithStatus([](MachineStatus& status) {
    StatusDisplayPlan computed = PlanStatusDisplay(status);
    status.IdentityReceived = 0;
    return computed;
  });
  window::ApplyStatusDisplay(controls_, plan);

  if (plan.model && plan.model->queryMarkOffsets) {
    // Last, so that an error it raises (left by the identity reply) ends the tick with the
    // display already filled.
    exchange_->SendCommand(MarkOffsetQuery);
    controls_.Timer2->Start();
    return;
  }
  if (!plan.model && TimeLeftForReply().count() > 0) {
    stop.TickAgain();
    return;
  }
  RaiseSettledReplyFailure();
  if (plan.model && plan.captions.LaMName.empty()) Show(kNoModelNamedMessage);
}

std::chrono::milliseconds TMainForm_::TimeLeftForReply() {
  if (std::exception_ptr failure = exchange_->TakeReplyFailure()) std::rethrow_exception(failure);
  return exchange_->TimeLeftForReply();
}

void TMainForm_::RaiseSettledReplyFailure() {
  // The last query of a display step is followed by no further query that would raise its
  // failure, and the next Connect forgets it; so it is reported here. A reply still awaited is
  // looked at again once it is overdue, so that a machine that stopped answering at the last
  // query is reported too.
  if (const std::chrono::milliseconds left = TimeLeftForReply(); left.count() > 0)
    host_.After(left, [this] {
      if (!closed_) Guarded([this] { RaiseSettledReplyFailure(); });
    });
}

bool TMainForm_::ReportWrites(TuningAction action, std::span<const WriteResult> results) {
  const std::optional<Message> message =
      WriteFailureMessage(action, results, exchange_->Attached().Name());
  if (message) Show(*message);
  return !message;
}

void TMainForm_::Show(const Message& message, const Message& detail) {
  // What the system reported stands on a line of its own.
  std::string text = translation_(message);
  if (const std::string line = translation_(detail); !line.empty()) text.append("\n").append(line);
  host_.Message(text);
}

void TMainForm_::Timer2Timer() {
  // Like Timer1: ticks again until the mark-offset reply has come or is overdue, so that offsets
  // that arrive late are still shown.
  StopAtExit stop(controls_.Timer2);
  const MarkOffsetLabels labels = PlanMarkOffsetLabels(exchange_->Status());
  controls_.LaDOVOV_X_Offset->SetCaption(labels.x);
  controls_.LaDOVOV_Y_Offset->SetCaption(labels.y);
  if (TimeLeftForReply().count() > 0) stop.TickAgain();
}

void TMainForm_::Timer3Timer() {
  window::Timer3Timer(controls_);
}

}  // namespace kolt2
