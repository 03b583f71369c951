// A randomized soak of the real window against the cutter simulator.
//
// Each session builds a fresh ui::MainWindow on the offscreen platform, attaches a simulated cutter
// over one transport (a pty used as a serial port, the same pty standing in for a USB printer
// node of a fake device tree, or the in-process vendor USB device), gives it a random fault
// schedule from the simulator's fault modes (the machine vanishing included), and plays a random
// sequence of user gestures through the window's public controls: choosing and typing a
// connection, Connect, Update, Scaling Test, Calibrate, the spinners, the mark-offset update,
// the settings lists, the force bar, the edits and the page tabs. After every gesture it checks:
//
//   bound           the handler returned, and the window settled, within the gesture's bound;
//   well-formed     every command the cutter received is one the tool may send, its numbers
//                   written as the tool writes numbers and its integers within their range;
//   unread-value    every scale factor and mark offset written was computed from the values the
//                   cutter reported on the current connection (each Connect is given fresh,
//                   unique values, so a value left from an earlier connection, or none, shows);
//   silent-failure  a gesture whose effect did not come about (the display of a Connect, the
//                   commands of a writing gesture) showed a message.
//
// A crash or a sanitizer report ends the program. The seed is printed first; session i runs on
// seed + i, so "--seed S --sessions 1" replays the session that printed seed S.
//
//   kolt2_window_soak [--seed N] [--sessions N] [--seconds S] [--tolerate a,b] [--slack-ms N]
//                     [--verbose] [--trace]
//
// --seconds starts no session after that many seconds; --slack-ms is what each gesture's bound
// allows on top of the waits the window's timings fix; --verbose prints every failure, --trace
// every gesture with the commands the cutter received and the messages shown.
//
// Exit status: 0 when no invariant failed (other than those named by --tolerate, which are
// reported all the same), 1 when one did, 2 for a usage error.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connections/os/sysfs_devices.h"
#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"
#include "sim/vendor_usb_sim.h"
#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/os/fake_sysfs.h"
#include "tests/soak/command_check.h"
#include "tests/ui/named_controls.h"
#include "ui/qt/main_window.h"

namespace kolt2::soak {
namespace {

using namespace test;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// ---------------------------------------------------------------- options and report

enum Invariant { kBound, kWellFormed, kUnreadValue, kSilentFailure, kInvariantCount };
constexpr const char* kInvariantNames[kInvariantCount] = {"bound", "well-formed", "unread-value",
                                                          "silent-failure"};

struct Options {
  std::uint64_t seed = 0;
  long sessions = 100;
  double seconds = 0;  // 0: no time limit
  std::set<int> tolerated;
  Ms slack{1500};
  bool verbose = false;
  bool trace = false;  // every gesture with what the cutter received and the messages shown
};

struct Finding {
  std::uint64_t seed = 0;
  int action = 0;
  std::string what;
};

struct Report {
  long sessions = 0;
  long actions = 0;
  long skipped = 0;  // gestures a user could not make then (a disabled or hidden control)
  std::map<std::string, long> byAction;
  std::map<std::string, qint64> msByAction;  // the gesture, its settling and its checks
  std::map<std::string, long> byTransport;
  std::map<std::string, long> faults;  // fault schedules set, by mode, and vanishings
  std::array<long, kInvariantCount> failures{};
  std::array<std::optional<Finding>, kInvariantCount> first{};
  // Failures by the circumstance they arose in, e.g. "Update, the cutter gone".
  std::array<std::map<std::string, long>, kInvariantCount> failuresByKind{};
  struct Slowest {
    qint64 ms = -1;
    std::string action;
    std::uint64_t seed = 0;
  } slowest;
};

// ---------------------------------------------------------------- what the user types

struct EditText {
  const char* text;
  std::optional<double> value;  // the number it reads as; none: not a number
};

// Test sizes and measured sizes: mostly within the 5 % band of each other, some outside it,
// some that are no number, zero, or too large for a command.
const EditText kSizes[] = {
    {"100.0", 100},     {"100", 100},       {"101.5", 101.5},      {"98.7", 98.7},
    {"99.25", 99.25},   {"104.9", 104.9},   {"95.3", 95.3},        {"250", 250},
    {"12.345", 12.345}, {"80", 80},         {"120", 120},          {"-100", -100},
    {"0", 0},           {"", std::nullopt}, {"abc", std::nullopt}, {"1,5", std::nullopt},
    {"1e308", 1e308},   {"1E-300", 1e-300},
};
// Mark-offset adjustments, millimetres.
const EditText kAdjustments[] = {
    {"0", 0},           {"0.000", 0},        {"0.025", 0.025},   {"-0.1", -0.1},
    {"0.01", 0.01},     {"2.5", 2.5},        {"-2.525", -2.525}, {"1e5", 1e5},
    {"", std::nullopt}, {"x", std::nullopt}, {"1e308", 1e308},
};
// Typed into a settings list: item texts in other letter cases, and texts that name no item.
const char* const kListTexts[] = {"enable",  "DISABLE", "Heavy", "light", "fine",  "DRAFT",
                                  "single",  "Roll",    "0.500", "0.5",   "1.000", "",
                                  "Enabled", "x",       "-1",    "0.275"};

const char* const kModels[] = {"Marten 24 QV", "Tovel QV", "Marten 24", "Orca 60"};

// Whether any of `commands` starts with `prefix`.
bool AnyStartsWith(std::span<const std::string> commands, std::string_view prefix) {
  return std::any_of(commands.begin(), commands.end(), [&](const std::string& command) {
    return command.compare(0, prefix.size(), prefix) == 0;
  });
}

bool HasMarkSensor(const std::string& model) {
  return sim::IsLowForceModel(model) && model.find("QV") != std::string::npos;
}

std::optional<double> ReadAsNumber(const QString& text) {
  const std::string s = text.toStdString();
  for (const EditText& e : kSizes)
    if (s == e.text) return e.value;
  for (const EditText& e : kAdjustments)
    if (s == e.text) return e.value;
  // A text the window put there itself (the page reset, a spinner step): a plain number.
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------- watchdog

// Ends the program when one gesture has not returned long after every bound: a hang shows with
// the seed that replays it instead of as a test time-out.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Arm(std::uint64_t seed, const std::string& action) {
    std::lock_guard lock(mutex_);
    deadline_ = Clock::now() + kLimit;
    seed_ = seed;
    action_ = action;
  }
  void Disarm() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
  }

 private:
  static constexpr Ms kLimit{60000};
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, 200ms);
      if (deadline_ && Clock::now() > *deadline_) {
        std::fprintf(stderr, "soak: %s in the session of seed %llu has not returned after %lld s\n",
                     action_.c_str(), static_cast<unsigned long long>(seed_),
                     static_cast<long long>(kLimit.count() / 1000));
        std::fflush(stderr);
        std::abort();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::optional<Clock::time_point> deadline_;
  std::uint64_t seed_ = 0;
  std::string action_;
  std::thread thread_;
};

// ---------------------------------------------------------------- one session

enum class Transport { Serial, Printer, Vendor };
constexpr const char* TransportName(Transport t) {
  return t == Transport::Serial    ? "serial pty"
         : t == Transport::Printer ? "printer stand-in"
                                   : "vendor device";
}

// The values the cutter holds from one "OH;" on: fresh for every Connect, unique in the session.
struct Reading {
  double xScale = 0;
  double yScale = 0;
  double markX = 0;  // plotter units
  double markY = 0;
};

// The window's timings and the simulator's fault timings, both about a third of the real ones,
// so that a session takes a fraction of a second while every margin the real timings leave
// stays: a dripped identity reply (1 ms a byte) is in before Timer1 ticks, a dripped mark-offset
// reply before Timer2 does, the parts of a split reply come closer together than the USB quiet
// gap, and a hang-up leaves the reader several polls to take the half reply.
ui::MainFormDependencies SoakTimings() {
  ui::MainFormDependencies deps;
  deps.exchangeTiming.pollInterval = 5ms;
  deps.exchangeTiming.queryPause = 10ms;
  deps.exchangeTiming.replyTimeout = 200ms;
  deps.exchangeTiming.usbQuietGap = 60ms;
  deps.openTiming.serialSettle = 5ms;
  deps.openTiming.serialWritePause = 5ms;
  deps.openTiming.usbWriteBound = 200ms;
  deps.timer1Interval = 35ms;
  deps.timer2Interval = 35ms;
  deps.timer3Interval = 30ms;
  deps.connectPause = 70ms;
  return deps;
}

sim::FaultTimings SoakFaultTimings() {
  sim::FaultTimings timings;
  timings.split_pause = 20ms;
  timings.drip_interval = 1ms;
  timings.hang_up_delay = 30ms;
  timings.flood_bytes = 64 * 1024;  // far beyond the longest line the reader takes
  return timings;
}

constexpr sim::Fault kFaults[] = {
    sim::Fault::None,     sim::Fault::None,  sim::Fault::Silent, sim::Fault::Garbage,
    sim::Fault::Split,    sim::Fault::Drip,  sim::Fault::HangUp, sim::Fault::LongLine,
    sim::Fault::ZeroByte, sim::Fault::Flood,
};

class Session {
 public:
  Session(std::uint64_t seed, const Options& options, Report& report, Watchdog& watchdog)
      : seed_(seed),
        options_(options),
        report_(report),
        watchdog_(watchdog),
        rng_(seed),
        tree_(root_.Path()) {}

  ~Session() {
    // The window lets go of the transport before the simulator goes.
    form_.reset();
    if (server_) server_->Stop();
    machine_.SetCommandObserver({});
  }

  void Run();

 private:
  // ---- randomness
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[static_cast<std::size_t>(Uniform(0, static_cast<int>(N) - 1))];
  }

  // ---- set-up
  void Build();
  void OnCommand(const std::string& command);
  void SetRandomFault();
  void Vanish();

  // ---- gestures; each returns false when the user could not make it
  using Gesture = bool (Session::*)();
  bool ChooseConnection();
  bool TypeConnection();
  bool PressConnect();
  bool PressUpdate();
  bool PressScalingTest();
  bool PressCalibrate();
  bool PressMarkOffsetUpdate();
  bool StepSpinner();
  bool TypeIntoEdit();
  bool UseSettingsList();
  bool MoveForceBar();
  bool TurnPage();

  bool ShowPage(int index);
  bool Click(QPushButton* button);
  bool ChooseItem(ui::DropDownList* list, int row);
  bool ChooseItem(ui::DropDownList* list, const std::function<int()>& findRow);
  bool Gone() const;
  void TypeInto(QLineEdit* edit, const QString& text);

  // ---- the invariants around one gesture
  struct Gauge {
    std::string name;
    Ms bound{0};
    Clock::time_point pressed;
    std::size_t messagesBefore = 0;
    std::size_t logBefore = 0;
    std::size_t readingsBefore = 0;
    // What the user had entered when pressing, for the values written.
    std::optional<double> testX, testY, measuredX, measuredY, adjustX, adjustY;
    int forcePosition = 0;
  };
  bool Perform(const std::string& name, Gesture gesture, Ms bound);
  void Check(const Gauge& gauge, qint64 handlerMs);
  bool EffectCameAbout(const Gauge& gauge, const std::vector<std::string>& slice) const;
  bool DisplayShows(const Reading& reading) const;
  void Fail(Invariant invariant, const std::string& kind, const std::string& what);
  // Where a gesture stands: what a failure is counted under.
  std::string Circumstance() const;
  // Which earlier connection's values a written value follows from, if any.
  std::string Origin(const std::function<bool(const Reading&)>& follows) const;
  std::vector<std::string> Commands() const { return machine_.CommandLog(); }

  const std::uint64_t seed_;
  const Options& options_;
  Report& report_;
  Watchdog& watchdog_;
  std::mt19937_64 rng_;
  int actionIndex_ = 0;

  Transport transport_ = Transport::Serial;
  std::string model_;
  sim::Machine machine_;
  test::FakeRoot root_;
  os::SysfsDevices tree_;
  sim::VendorUsbSim vendor_;
  std::unique_ptr<sim::PtyServer> server_;
  std::vector<QString> messages_;
  std::unique_ptr<ui::MainWindow> form_;
  ui::MainFormDependencies timings_ = SoakTimings();
  bool vanished_ = false;

  // Filled by the cutter's thread as it receives "OH;".
  mutable std::mutex readingsMutex_;
  std::vector<Reading> readings_;
  // What could have been read on the current connection: the values of the Connect that began
  // it, when the cutter heard that Connect at all.
  std::optional<Reading> current_;
  bool connectPressed_ = false;
};

void Session::Build() {
  transport_ = static_cast<Transport>(Uniform(0, 2));
  model_ = Pick(kModels);
  sim::MachineState state;
  state.identity.model = model_;
  machine_.SetState(state);
  machine_.ClearHistory();
  machine_.SetCommandObserver([this](const std::string& command) { OnCommand(command); });

  ui::MainFormDependencies deps = SoakTimings();
  deps.devices = &tree_;
  deps.vendor = &vendor_;
  deps.showMessage = [this](QWidget*, const QString& text, ui::MessageKind) {
    messages_.push_back(text);
  };
  sim::PtyServerOptions serverOptions;
  serverOptions.timings = SoakFaultTimings();
  switch (transport_) {
    case Transport::Serial:
      server_ = std::make_unique<sim::PtyServer>(machine_, serverOptions);
      // Listed after the system's serial ports, as the demo lists its simulated cutter.
      deps.extraSerialPaths = {server_->SlavePath()};
      break;
    case Transport::Printer:
      server_ = std::make_unique<sim::PtyServer>(machine_, serverOptions);
      root_.AddUsbmisc("lp0", "7c2a", "0b01", "1");
      root_.LinkNode("/dev/usb/lp0", server_->SlavePath());
      break;
    case Transport::Vendor:
      vendor_.PlugIn(0, machine_, sim::LineEnd::Cr, SoakFaultTimings());
      break;
  }
  ++report_.byTransport[TransportName(transport_)];
  form_ = std::make_unique<ui::MainWindow>(std::move(deps));
  form_->show();
  static_cast<void>(QTest::qWaitForWindowExposed(form_.get()));
}

void Session::OnCommand(const std::string& command) {
  // The cutter's thread (or the window's, for the vendor device). Every Connect starts with
  // "OH;": from then on the cutter reports values no earlier connection reported.
  if (command != "OH;") return;
  std::lock_guard lock(readingsMutex_);
  const double n = static_cast<double>(readings_.size());
  const double jitter = static_cast<double>(seed_ % 10);
  Reading reading;
  reading.xScale = 8000 + 50 * n + jitter;
  reading.yScale = 11000 + 50 * n + jitter;
  reading.markX = 100 + 13 * n;
  reading.markY = -(60 + 11 * n);
  readings_.push_back(reading);
  sim::MachineState state = machine_.State();
  state.x_scale = reading.xScale;
  state.y_scale = reading.yScale;
  state.mark_x = reading.markX;
  state.mark_y = reading.markY;
  machine_.SetState(state);
}

void Session::SetRandomFault() {
  const sim::Fault fault = Pick(kFaults);
  const int replies = Chance(0.3) ? sim::ReplyShaper::kEveryReply : Uniform(1, 3);
  const int after = transport_ == Transport::Vendor ? 0 : Uniform(0, 8);
  if (transport_ == Transport::Vendor) {
    vendor_.SetFault(0, fault, replies);
  } else {
    server_->SetFault(fault, replies, after);
  }
  if (fault != sim::Fault::None) ++report_.faults[std::string(sim::FaultName(fault))];
  if (options_.trace)
    std::printf("soak: seed %llu: fault %s, %d replies after %d\n",
                static_cast<unsigned long long>(seed_), std::string(sim::FaultName(fault)).c_str(),
                replies, after);
}

bool Session::Gone() const {
  if (vanished_) return true;
  return transport_ == Transport::Vendor ? !vendor_.IsPluggedIn(0) : server_->IsHungUp();
}

void Session::Vanish() {
  if (vanished_) return;
  vanished_ = true;
  if (options_.trace)
    std::printf("soak: seed %llu: the cutter vanishes\n", static_cast<unsigned long long>(seed_));
  ++report_.faults["vanish"];
  if (transport_ == Transport::Vendor) {
    vendor_.Unplug(0);
  } else {
    server_->HangUp();
  }
}

// ---- gestures

bool Session::Click(QPushButton* button) {
  // A user waits a moment for a button that Timer3 is about to give back.
  if (!button->isVisible()) return false;
  if (!QTest::qWaitFor([&] { return button->isEnabled(); },
                       static_cast<int>(timings_.timer3Interval.count() + 30)))
    return false;
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

bool Session::ShowPage(int index) {
  if (Pages(*form_, "TSSetting")->ActivePageIndex() == index) return true;
  // Turning the page is a gesture of its own, with its own checks.
  return Perform("page change", &Session::TurnPage, options_.slack);
}

bool Session::TurnPage() {
  QTabBar* bar = Pages(*form_, "TSSetting")->tabBar();
  const int other = 1 - Pages(*form_, "TSSetting")->ActivePageIndex();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(other).center());
  return true;
}

bool Session::ChooseItem(ui::DropDownList* list, int row) {
  return ChooseItem(list, [row] { return row; });
}

bool Session::ChooseItem(ui::DropDownList* list, const std::function<int()>& findRow) {
  // The row is looked for once the list is open: the connection list rebuilds itself as it
  // drops down.
  list->showPopup();
  // A list without items does not open; the user sees it empty and chooses nothing.
  if (list->count() == 0) return true;
  if (!QTest::qWaitFor([&] { return list->view()->isVisible(); }, 2000)) return false;
  const int row = findRow();
  if (row < 0 || row >= list->count()) {
    list->hidePopup();
    return true;  // the user looked and found nothing to choose
  }
  QWidget* viewport = list->view()->viewport();
  const QModelIndex index = list->view()->model()->index(row, 0);
  list->view()->scrollTo(index);
  const QRect rect = list->view()->visualRect(index);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, rect.center().y()));
  if (list->view()->isVisible()) list->hidePopup();
  return true;
}

void Session::TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

bool Session::ChooseConnection() {
  ui::DropDownList* list = List(*form_, "CBConnects");
  return ChooseItem(list, [&] {
    switch (transport_) {
      case Transport::Serial:
        return list->findText(QString::fromStdString(server_->SlavePath()), Qt::MatchExactly);
      case Transport::Printer:
        return list->count() > 0 ? 0 : -1;  // named by whatever model its probe reported
      case Transport::Vendor:
        break;
    }
    return list->findText(QStringLiteral("ORV USB0"), Qt::MatchExactly);
  });
}

bool Session::TypeConnection() {
  if (transport_ != Transport::Serial) return ChooseConnection();
  TypeInto(List(*form_, "CBConnects")->lineEdit(), QString::fromStdString(server_->SlavePath()));
  return true;
}

bool Session::PressConnect() {
  return Click(Button(*form_, "BuConnect"));
}
bool Session::PressUpdate() {
  return Click(Button(*form_, "BuUpdate"));
}
bool Session::PressScalingTest() {
  return Click(Button(*form_, "BuScale1"));
}
bool Session::PressCalibrate() {
  return Click(Button(*form_, "BuScale2"));
}
bool Session::PressMarkOffsetUpdate() {
  return Click(Button(*form_, "BuDOVOVUpdate"));
}

bool Session::StepSpinner() {
  ui::UpDown* spinner = Chance(0.5) ? Spinner(*form_, "UpDown1") : Spinner(*form_, "UpDown2");
  const int steps = Uniform(1, 4);
  const bool up = Chance(0.5);
  for (int i = 0; i < steps; ++i)
    QTest::mouseClick(up ? spinner->UpButton() : spinner->DownButton(), Qt::LeftButton);
  return true;
}

bool Session::TypeIntoEdit() {
  QLineEdit* const sizes[] = {Edit(*form_, "EdTestDraw_X"), Edit(*form_, "EdTestDraw_Y"),
                              Edit(*form_, "EdMeasure_x"), Edit(*form_, "EdMeasure_y")};
  if (Chance(0.25)) {
    TypeInto(Chance(0.5) ? Edit(*form_, "EdDOVOV_X_Offset") : Edit(*form_, "EdDOVOV_Y_Offset"),
             QString::fromLatin1(Pick(kAdjustments).text));
  } else {
    TypeInto(Pick(sizes), QString::fromLatin1(Pick(kSizes).text));
  }
  return true;
}

bool Session::UseSettingsList() {
  ui::DropDownList* const lists[] = {List(*form_, "CBOffset"), List(*form_, "CBMedia"),
                                     List(*form_, "CBWeight"), List(*form_, "CBUnroll"),
                                     List(*form_, "CBAccel"),  List(*form_, "CBSmooth")};
  ui::DropDownList* list = Pick(lists);
  if (!list->isEnabled()) return false;
  if (Chance(0.5)) return ChooseItem(list, Uniform(0, list->count() - 1));
  TypeInto(list->lineEdit(), QString::fromLatin1(Pick(kListTexts)));
  return true;
}

bool Session::MoveForceBar() {
  Bar(*form_, "SBForce")->setFocus();
  const Qt::Key keys[] = {Qt::Key_Right,    Qt::Key_Left, Qt::Key_PageUp,
                          Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
  const int presses = Uniform(1, 30);
  const Qt::Key key = Pick(keys);
  for (int i = 0; i < presses; ++i) QTest::keyClick(Bar(*form_, "SBForce"), key);
  return true;
}

// ---- the invariants

void Session::Fail(Invariant invariant, const std::string& kind, const std::string& what) {
  ++report_.failures[invariant];
  ++report_.failuresByKind[invariant][kind];
  if (!report_.first[invariant]) report_.first[invariant] = Finding{seed_, actionIndex_, what};
  if (options_.verbose)
    std::printf("soak: seed %llu action %d: %s [%s]: %s\n", static_cast<unsigned long long>(seed_),
                actionIndex_, kInvariantNames[invariant], kind.c_str(), what.c_str());
}

std::string Session::Circumstance() const {
  if (Gone()) return "the cutter gone";
  if (!connectPressed_) return "before any Connect";
  if (!current_) return "after a Connect that did not reach the cutter";
  return "connected";
}

std::string Session::Origin(const std::function<bool(const Reading&)>& follows) const {
  std::lock_guard lock(readingsMutex_);
  for (const Reading& reading : readings_)
    if (follows(reading)) return "of an earlier connection";
  if (follows(Reading{})) return "never read (0)";
  return "of no connection";
}

bool Session::DisplayShows(const Reading& reading) const {
  const auto near = [](const QString& caption, double value) {
    bool ok = false;
    const double shown = caption.toDouble(&ok);
    return ok && std::fabs(shown - value) <= 1e-9 * std::max(1.0, std::fabs(value));
  };
  if (!near(Label(*form_, "LaXScale")->Caption(), reading.xScale) ||
      !near(Label(*form_, "LaYScale")->Caption(), reading.yScale) ||
      Label(*form_, "LaMName")->Caption() != QString::fromStdString(model_))
    return false;
  if (!HasMarkSensor(model_)) return true;
  return near(Label(*form_, "LaDOVOV_X_Offset")->Caption(), reading.markX * 0.025) &&
         near(Label(*form_, "LaDOVOV_Y_Offset")->Caption(), reading.markY * 0.025);
}

bool Session::EffectCameAbout(const Gauge& gauge, const std::vector<std::string>& slice) const {
  const auto received = [&](std::string_view prefix) { return AnyStartsWith(slice, prefix); };
  const auto connected = [&] {
    std::lock_guard lock(readingsMutex_);
    return readings_.size() > gauge.readingsBefore && DisplayShows(readings_.back());
  };
  if (gauge.name == "Connect") return connected();
  if (gauge.name == "Update") {
    for (int setting = 16; setting <= 22; ++setting)
      if (!received("\x1B.C1;" + std::to_string(setting) + ";")) return false;
    return received("\x1B.C1;0;:");
  }
  if (gauge.name == "Scaling Test") return received("PD0,0,");
  if (gauge.name == "Calibrate") return received("\x1B.C6;1;") && received("\x1B.C6;0;");
  // The closing command goes in a write of its own, right before the Connect reopens the
  // connection.
  if (gauge.name == "DOVOV Offset Update")
    return received("\x1B.D6;") && received("\x1B.C1;0;:") && connected();
  return true;  // the other gestures send nothing
}

bool Session::Perform(const std::string& name, Gesture gesture, Ms bound) {
  Gauge gauge;
  gauge.name = name;
  gauge.bound = bound;
  gauge.messagesBefore = messages_.size();
  gauge.logBefore = Commands().size();
  {
    std::lock_guard lock(readingsMutex_);
    gauge.readingsBefore = readings_.size();
  }
  gauge.testX = ReadAsNumber(Edit(*form_, "EdTestDraw_X")->text());
  gauge.testY = ReadAsNumber(Edit(*form_, "EdTestDraw_Y")->text());
  gauge.measuredX = ReadAsNumber(Edit(*form_, "EdMeasure_x")->text());
  gauge.measuredY = ReadAsNumber(Edit(*form_, "EdMeasure_y")->text());
  gauge.adjustX = ReadAsNumber(Edit(*form_, "EdDOVOV_X_Offset")->text());
  gauge.adjustY = ReadAsNumber(Edit(*form_, "EdDOVOV_Y_Offset")->text());
  gauge.forcePosition = Bar(*form_, "SBForce")->Position();

  watchdog_.Arm(seed_, name);
  gauge.pressed = Clock::now();
  QElapsedTimer handler;
  handler.start();
  const bool made = (this->*gesture)();
  const qint64 handlerMs = handler.elapsed();
  watchdog_.Disarm();
  if (!made) {
    ++report_.skipped;
    return false;
  }
  ++actionIndex_;
  ++report_.actions;
  ++report_.byAction[name];
  if (handlerMs > report_.slowest.ms) report_.slowest = {handlerMs, name, seed_};
  Check(gauge, handlerMs);
  report_.msByAction[name] += std::chrono::duration_cast<Ms>(Clock::now() - gauge.pressed).count();
  return true;
}

void Session::Check(const Gauge& gauge, qint64 handlerMs) {
  const std::string& name = gauge.name;
  const struct Trace {
    const Session& session;
    const Gauge& gauge;
    qint64 handlerMs;
    ~Trace() {
      if (!session.options_.trace) return;
      std::string text;
      const std::vector<std::string> log = session.Commands();
      for (std::size_t i = gauge.logBefore; i < log.size(); ++i)
        text += " " + sim::Printable(log[i]);
      for (std::size_t i = gauge.messagesBefore; i < session.messages_.size(); ++i)
        text += " [message: " + session.messages_[i].toStdString() + "]";
      std::printf("soak: seed %llu action %d: %s, %lld ms:%s\n",
                  static_cast<unsigned long long>(session.seed_), session.actionIndex_,
                  gauge.name.c_str(), static_cast<long long>(handlerMs), text.c_str());
    }
  } trace{*this, gauge, handlerMs};
  if (handlerMs > gauge.bound.count())
    Fail(kBound, name,
         name + " took " + std::to_string(handlerMs) + " ms, bound " +
             std::to_string(gauge.bound.count()) + " ms");

  // The display of a Connect and the mark offsets after it come by timer.
  const Ms settleBound = timings_.timer1Interval + timings_.timer2Interval +
                         timings_.exchangeTiming.replyTimeout + options_.slack;
  if (!QTest::qWaitFor(
          [&] {
            return !Timer(*form_, "Timer1")->Enabled() && !Timer(*form_, "Timer2")->Enabled();
          },
          static_cast<int>(settleBound.count())))
    Fail(kBound, name,
         "the window did not settle within " + std::to_string(settleBound.count()) + " ms after " +
             name);

  // Commands written without waiting may still be on their way to the cutter.
  std::vector<std::string> log = Commands();
  const auto slice = [&] {
    return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(gauge.logBefore),
                                    log.end());
  };
  const auto messageShown = [&] { return messages_.size() > gauge.messagesBefore; };
  // As it stood when the gesture was made.
  const std::string circumstance = Circumstance();
  if (!EffectCameAbout(gauge, slice()) && !messageShown()) {
    // A Connect may report its failure once a reply is overdue, which the reader notices on a
    // later pass; twice the reply time-out leaves room for both. A failed write is to be shown
    // within 1 s of the press at the real timings, which are about three times these.
    const bool connects = name == "Connect" || name == "DOVOV Offset Update";
    const auto deadline = connects ? Clock::now() + 2 * timings_.exchangeTiming.replyTimeout + 300ms
                                   : std::max(gauge.pressed + 350ms, Clock::now() + 100ms);
    while (Clock::now() < deadline && !messageShown()) {
      QTest::qWait(10);
      log = Commands();
      if (EffectCameAbout(gauge, slice())) break;
    }
    if (!EffectCameAbout(gauge, slice()) && !messageShown()) {
      const std::string kind = name + ", " + circumstance;
      std::string what = name + " did not come about and no message was shown (" + circumstance;
      if (name == "Connect" || name == "DOVOV Offset Update") {
        what += "; shown: model '" + Label(*form_, "LaMName")->Caption().toStdString() +
                "', scale " + Label(*form_, "LaXScale")->Caption().toStdString();
      }
      Fail(kSilentFailure, kind, what + ")");
    }
  }

  // Every command received, and every value written, against the connection it went out on.
  for (const std::string& command : slice()) {
    const std::string why = Malformation(command);
    if (!why.empty()) Fail(kWellFormed, name + ", " + why, why + ": " + sim::Printable(command));

    // The force code depends on the model: grams on the low-force ones, 0.64 of the grams on
    // the others. A code for another model than the one this cutter reported is a value that
    // was not read from it.
    constexpr std::string_view kForce = "\x1B.C1;22;";
    if (command.rfind(kForce, 0) == 0 && why.empty()) {
      const int p = gauge.forcePosition;
      const long long expected = sim::IsLowForceModel(model_) ? p : (32 * p + 25) / 50;
      const long long written = std::strtoll(command.c_str() + kForce.size(), nullptr, 10);
      if (written != expected)
        Fail(kUnreadValue, "force code for another model, " + circumstance,
             sim::Printable(command) + " is the force code of position " + std::to_string(p) +
                 " for another model than this cutter's '" + model_ + "' (expected " +
                 std::to_string(expected) + ")");
    }

    const bool calibration =
        command.rfind("\x1B.C6;1;", 0) == 0 || command.rfind("\x1B.C6;0;", 0) == 0;
    const bool markOffsets = command.rfind("\x1B.D6;", 0) == 0;
    if (!calibration && !markOffsets) continue;
    const std::string what = calibration ? "scale factor" : "mark offsets";
    if (!current_) {
      Fail(kUnreadValue, what + " written " + circumstance,
           sim::Printable(command) + " written although nothing was read on this connection (" +
               circumstance + ")");
      continue;
    }
    // "\x1B.C6;1;<factor>:" and "\x1B.D6;<x>;<y>:" without their frame.
    const std::string body =
        calibration ? command.substr(7, command.size() - 8) : command.substr(5, command.size() - 6);
    if (calibration) {
      const bool x = command[5] == '1';
      const auto test = x ? gauge.testX : gauge.testY;
      const auto measured = x ? gauge.measuredX : gauge.measuredY;
      if (!test || !measured) continue;  // the harness cannot tell what the user meant
      const double factor = x ? current_->xScale : current_->yScale;
      const double expected = std::trunc(*measured / *test * factor);
      const double written = std::strtod(body.c_str(), nullptr);
      const auto follows = [&](const Reading& r) {
        return std::fabs(written - std::trunc(*measured / *test * (x ? r.xScale : r.yScale))) <= 1;
      };
      if (std::fabs(written - expected) > 1)
        Fail(kUnreadValue, what + " " + Origin(follows),
             sim::Printable(command) + " does not follow from the factor read on this " +
                 "connection (" + std::to_string(static_cast<long long>(factor)) +
                 ", which gives " + std::to_string(static_cast<long long>(expected)) + ")");
    } else {
      const std::size_t semicolon = body.find(';');
      const double writtenX = std::strtod(body.substr(0, semicolon).c_str(), nullptr);
      const double writtenY = std::strtod(body.substr(semicolon + 1).c_str(), nullptr);
      if (!gauge.adjustX || !gauge.adjustY) continue;
      const double expectedX = *gauge.adjustX * 40 + current_->markX;
      const double expectedY = *gauge.adjustY * 40 + current_->markY;
      const auto off = [](double a, double b) {
        return std::fabs(a - b) > 1e-6 * std::max(1.0, std::fabs(b));
      };
      const auto follows = [&](const Reading& r) {
        return !off(writtenX, *gauge.adjustX * 40 + r.markX) &&
               !off(writtenY, *gauge.adjustY * 40 + r.markY);
      };
      if (off(writtenX, expectedX) || off(writtenY, expectedY))
        Fail(kUnreadValue, what + " " + Origin(follows),
             sim::Printable(command) + " does not follow from the offsets read on this " +
                 "connection (" + std::to_string(current_->markX) + ", " +
                 std::to_string(current_->markY) + ")");
    }
  }

  // A Connect begins a new connection, also one that fails before the cutter hears it; the
  // mark-offset update ends with one only when its writes went out: its texts, a refusal of
  // offsets not read, or a write that did not go through stop it before.
  bool newConnection = name == "Connect";
  if (name == "DOVOV Offset Update") {
    const std::vector<std::string> sent = slice();
    newConnection = AnyStartsWith(sent, "\x1B.D6;") && AnyStartsWith(sent, "\x1B.C1;0;:");
  }
  if (newConnection) connectPressed_ = true;
  if (newConnection) {
    std::lock_guard lock(readingsMutex_);
    if (readings_.size() > gauge.readingsBefore) {
      current_ = readings_.back();
    } else {
      current_.reset();
    }
  }
}

void Session::Run() {
  Build();
  if (options_.trace)
    std::printf("soak: seed %llu: %s, model %s\n", static_cast<unsigned long long>(seed_),
                TransportName(transport_), model_.c_str());
  SetRandomFault();
  const int actions = Uniform(4, 16);
  const int vanishAt = Chance(0.3) ? Uniform(1, actions) : -1;

  struct Entry {
    const char* name;
    Gesture gesture;
    int weight;
    int page;  // the page the control stands on; -1: the top strip
  };
  const Ms connectBound =
      4 * (timings_.exchangeTiming.replyTimeout + timings_.exchangeTiming.queryPause +
           timings_.openTiming.usbWriteBound) +
      timings_.connectPause + options_.slack;
  const Ms writeBound = 8 * timings_.openTiming.usbWriteBound + options_.slack;
  // The list's probe of a printer-class device: its fixed 100 ms pause, then its read and write
  // bounds of 500 ms each.
  const Ms listBound = 1100ms + options_.slack;
  const Entry entries[] = {
      {"choose connection", &Session::ChooseConnection, 3, -1},
      {"type connection", &Session::TypeConnection, 1, -1},
      {"Connect", &Session::PressConnect, 6, -1},
      {"Update", &Session::PressUpdate, 4, 0},
      {"Scaling Test", &Session::PressScalingTest, 3, 1},
      {"Calibrate", &Session::PressCalibrate, 4, 1},
      {"DOVOV Offset Update", &Session::PressMarkOffsetUpdate, 3, 1},
      {"spinner", &Session::StepSpinner, 2, 1},
      {"edit", &Session::TypeIntoEdit, 3, 1},
      {"settings list", &Session::UseSettingsList, 3, 0},
      {"force bar", &Session::MoveForceBar, 1, 0},
      {"page change", &Session::TurnPage, 1, -1},
  };
  std::vector<int> weights;
  for (const Entry& e : entries) weights.push_back(e.weight);
  std::discrete_distribution<int> next(weights.begin(), weights.end());

  // Most sessions begin as a user does: pick the machine, then Connect.
  if (Chance(0.8)) {
    Perform(entries[0].name, entries[0].gesture, listBound);
    Perform(entries[2].name, entries[2].gesture, connectBound);
  }
  for (int i = 0; i < actions; ++i) {
    if (i == vanishAt) Vanish();
    if (Chance(0.15)) SetRandomFault();
    const Entry& e = entries[static_cast<std::size_t>(next(rng_))];
    if (e.page >= 0 && !ShowPage(e.page)) continue;
    Ms bound = options_.slack;
    const std::string name = e.name;
    if (name == "choose connection" || name == "type connection") bound = listBound;
    if (name == "Connect") bound = connectBound;
    if (name == "DOVOV Offset Update") bound = connectBound + writeBound;
    if (name == "Update" || name == "Scaling Test" || name == "Calibrate")
      bound = writeBound + timings_.exchangeTiming.replyTimeout;
    Perform(name, e.gesture, bound);
  }
  ++report_.sessions;
}

// ---------------------------------------------------------------- the program

bool ParseOptions(int argc, char** argv, Options& options) {
  bool seeded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    try {
      if (arg == "--seed") {
        const auto v = value();
        if (!v) return false;
        options.seed = std::stoull(*v);
        seeded = true;
      } else if (arg == "--sessions") {
        const auto v = value();
        if (!v) return false;
        options.sessions = std::stol(*v);
      } else if (arg == "--seconds") {
        const auto v = value();
        if (!v) return false;
        options.seconds = std::stod(*v);
      } else if (arg == "--slack-ms") {
        const auto v = value();
        if (!v) return false;
        options.slack = Ms(std::stol(*v));
      } else if (arg == "--tolerate") {
        const auto v = value();
        if (!v) return false;
        std::stringstream names(*v);
        for (std::string name; std::getline(names, name, ',');) {
          const auto* found =
              std::find(std::begin(kInvariantNames), std::end(kInvariantNames), name);
          if (found == std::end(kInvariantNames)) {
            std::fprintf(stderr, "soak: no invariant named '%s'\n", name.c_str());
            return false;
          }
          options.tolerated.insert(static_cast<int>(found - std::begin(kInvariantNames)));
        }
      } else if (arg == "--verbose") {
        options.verbose = true;
      } else if (arg == "--trace") {
        options.verbose = true;
        options.trace = true;
      } else {
        std::fprintf(stderr, "soak: unknown argument '%s'\n", arg.c_str());
        return false;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "soak: bad value for %s\n", arg.c_str());
      return false;
    }
  }
  if (!seeded)
    options.seed = std::random_device{}() ^
                   static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
  return options.sessions > 0 && options.seconds >= 0;
}

std::string Breakdown(const std::map<std::string, long>& counts) {
  std::string text;
  for (const auto& [name, count] : counts)
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  return text;
}

// The offscreen platform warns about every popup it cannot raise or grab for; nothing the soak
// looks at.
QtMessageHandler standardHandler = nullptr;
void QuietQt(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
    return;
  if (standardHandler != nullptr) standardHandler(type, context, message);
}

int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: kolt2_window_soak [--seed N] [--sessions N] [--seconds S] "
                 "[--tolerate a,b] [--slack-ms N] [--verbose] [--trace]\n"
                 "invariants: bound, well-formed, unread-value, silent-failure\n");
    return 2;
  }
  std::printf("soak: seed %llu\n", static_cast<unsigned long long>(options.seed));
  std::fflush(stdout);

  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char name[] = "kolt2_window_soak";
  char* qtArgv[] = {name, nullptr};
  standardHandler = qInstallMessageHandler(QuietQt);
  QApplication app(qtArgc, qtArgv);

  Report report;
  Watchdog watchdog;
  QElapsedTimer clock;
  clock.start();
  for (long i = 0; i < options.sessions; ++i) {
    if (options.seconds > 0 && static_cast<double>(clock.elapsed()) / 1000 >= options.seconds)
      break;
    {
      Session session(options.seed + static_cast<std::uint64_t>(i), options, report, watchdog);
      session.Run();
    }
    // A long soak says now and then how far it has got.
    if ((i + 1) % 500 == 0) {
      long failures = 0;
      for (const long count : report.failures) failures += count;
      std::printf("soak: %ld sessions, %.0f s, %ld invariant failures so far\n", i + 1,
                  static_cast<double>(clock.elapsed()) / 1000, failures);
      std::fflush(stdout);
    }
  }
  const double seconds = static_cast<double>(clock.elapsed()) / 1000;

  std::printf("soak: %ld sessions in %.1f s (%s)\n", report.sessions, seconds,
              Breakdown(report.byTransport).c_str());
  std::printf("soak: %ld actions (%s); %ld not possible at the time\n", report.actions,
              Breakdown(report.byAction).c_str(), report.skipped);
  if (options.verbose) {
    std::string time;
    for (const auto& [action, ms] : report.msByAction)
      time += (time.empty() ? "" : ", ") + action + " " + std::to_string(ms / 1000.0).substr(0, 5);
    std::printf("soak: seconds by action: %s\n", time.c_str());
  }
  long faults = 0;
  for (const auto& [fault, count] : report.faults) faults += count;
  std::printf("soak: %ld faults injected (%s)\n", faults, Breakdown(report.faults).c_str());
  std::printf("soak: slowest action: %s, %lld ms (seed %llu)\n", report.slowest.action.c_str(),
              static_cast<long long>(report.slowest.ms),
              static_cast<unsigned long long>(report.slowest.seed));
  bool failed = false;
  for (int i = 0; i < kInvariantCount; ++i) {
    const bool tolerated = options.tolerated.count(i) != 0;
    std::printf("soak: invariant %-14s %ld failures%s\n", kInvariantNames[i], report.failures[i],
                report.failures[i] > 0 && tolerated ? " (tolerated: known, not mended yet)" : "");
    if (report.failures[i] == 0) continue;
    std::printf("soak:   by circumstance: %s\n", Breakdown(report.failuresByKind[i]).c_str());
    const Finding& first = *report.first[i];
    std::printf("soak:   first: seed %llu, action %d: %s\n",
                static_cast<unsigned long long>(first.seed), first.action, first.what.c_str());
    if (!tolerated) failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace kolt2::soak

int main(int argc, char** argv) {
  return kolt2::soak::Run(argc, argv);
}
