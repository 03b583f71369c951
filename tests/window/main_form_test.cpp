// TMainForm_ as a back-end drives it, on fake controls: each event that a back-end reports runs
// the handler that the event table names, with the step's position; and a request to close the
// window waits for every handler that runs, whichever way the handler was entered.
#include "window/main_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/connections/fake_vendor_usb.h"
#include "tests/connections/memory_devices.h"
#include "tests/window/fake_form.h"

namespace kolt2::window {
namespace {

using namespace std::chrono_literals;

// The window around TMainForm_: message boxes that write to the log and can run something while
// they are open, delayed calls kept for the test, and close requests counted.
class FakeHost final : public FormHost {
 public:
  explicit FakeHost(Log& log) : log_(log) {}

  // Runs within the next box, as the box's own message loop runs events.
  std::function<void()> whileBoxOpen;
  int closesAskedAgain = 0;

  void Message(std::string_view text) override { Box("message " + std::string(text)); }
  void ErrorMessage(std::string_view text) override { Box("error " + std::string(text)); }
  void After(std::chrono::milliseconds /*delay*/, std::function<void()> /*call*/) override {}
  void CloseLater() override { ++closesAskedAgain; }

 private:
  void Box(std::string line) {
    log_.push_back(std::move(line));
    if (whileBoxOpen) std::exchange(whileBoxOpen, nullptr)();
  }

  Log& log_;
};

// TMainForm_ on fake controls, its box and its hand-off driven by the test as a back-end would.
struct DrivenWindow {
  DrivenWindow() {
    FormDependencies deps;
    deps.vendor = &vendor;
    deps.devices = &devices;
    deps.connectPause = 0ms;
    window = std::make_unique<TMainForm_>(form.controls, host, std::move(deps), [this] {
      // The event thread handed over a call.
      const std::lock_guard lock(mutex);
      handedOver = true;
      handOver.notify_all();
    });
    window->ObserveRoutes([this](const EventRoute& route, std::int16_t value) {
      routed.push_back(HandlerName(route) + (route.event == ControlEvent::Step
                                                 ? "(" + std::to_string(value) + ")"
                                                 : ""));
      if (onRoute) onRoute(route);
    });
  }

  // The window thread's part of a hand-off: once the event thread has handed over a call, runs
  // it as the back-end does.
  bool RunHandedOver() {
    std::unique_lock lock(mutex);
    if (!handOver.wait_for(lock, 5s, [this] { return handedOver; })) return false;
    handedOver = false;
    lock.unlock();
    window->RunDispatchedCalls();
    return true;
  }

  FakeForm form;
  FakeHost host{form.log};
  test::MemoryDevices devices;
  std::vector<std::string> vendorLog;
  test::FakeVendorUsb vendor{{}, vendorLog};
  // The handlers that ran, as the observer saw them.
  std::vector<std::string> routed;
  std::function<void(const EventRoute&)> onRoute;
  std::mutex mutex;
  std::condition_variable handOver;
  bool handedOver = false;
  std::unique_ptr<TMainForm_> window;
};

TEST(TMainFormTest, EachEventRunsTheHandlerThatTheTableNames) {
  struct Case {
    std::string_view control;
    ControlEvent event;
    std::int16_t value;
    // The handler's first call on the controls (or its box), which tells it from the others;
    // null: no handler runs.
    const char* first;
  };
  using E = ControlEvent;
  const Case cases[] = {
      {"CBConnects", E::DropDown, 0, "CBConnects items 0"},
      {"CBConnects", E::Change, 0, "BuConnect enabled"},
      {"BuConnect", E::Click, 0, "BuConnect disabled"},
      {"TSSetting", E::PageChange, 0, "EdDOVOV_X_Offset text 0.000"},
      {"SBForce", E::Change, 0, "LaForce caption"},
      {"CBOffset", E::Change, 0, "error '' is not a valid floating point value"},
      {"BuUpdate", E::Click, 0, "BuUpdate disabled"},
      {"BuScale1", E::Click, 0, "BuScale1 disabled"},
      {"BuScale2", E::Click, 0, "BuScale2 disabled"},
      {"UpDown1", E::Step, 7, "EdDOVOV_X_Offset text 0.175"},
      {"UpDown2", E::Step, -7, "EdDOVOV_Y_Offset text -0.175"},
      {"BuDOVOVUpdate", E::Click, 0, "BuDOVOVUpdate disabled"},
      {"Timer1", E::Tick, 0, "LaLength caption"},
      {"Timer2", E::Tick, 0, "LaDOVOV_X_Offset caption"},
      {"Timer3", E::Tick, 0, "BuUpdate enabled"},
      {"CBMedia", E::Change, 0, nullptr},
      {"UpDown1", E::Click, 0, nullptr},
  };
  DrivenWindow w;
  std::size_t handled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control));
    w.form.log.clear();
    w.routed.clear();
    w.window->Raise(c.control, c.event, c.value);
    if (c.first == nullptr) {
      EXPECT_TRUE(w.form.log.empty());
      EXPECT_TRUE(w.routed.empty());
      continue;
    }
    ++handled;
    ASSERT_FALSE(w.form.log.empty());
    EXPECT_TRUE(w.form.log.front().starts_with(c.first)) << w.form.log.front();
    const std::string value = c.event == E::Step ? "(" + std::to_string(c.value) + ")" : "";
    EXPECT_EQ(w.routed,
              std::vector<std::string>({HandlerName(*FindRoute(c.control, c.event)) + value}));
  }
  EXPECT_EQ(handled, MainFormEvents().size());
}

// A request to close while a handler runs, however the handler was entered and whatever runs
// within its box, is held back and asked for again once the outermost handler has returned; with
// no handler running, it is carried out at once. Once carried out, the timers are stopped and no
// event runs a handler.
TEST(TMainFormTest, ACloseWaitsUntilNoHandlerRuns) {
  using Close = std::function<void()>;
  struct Case {
    const char* what;
    // Runs the window so that close() is asked for, once or more.
    std::function<void(DrivenWindow&, const Close& close)> run;
    bool heldBack;
  };
  const Case cases[] = {
      {"with no handler running", [](DrivenWindow&, const Close& close) { close(); }, false},
      {"in the message box of a handler",
       [](DrivenWindow& w, const Close& close) {
         w.host.whileBoxOpen = close;
         w.window->Raise("BuScale1", ControlEvent::Click);
       },
       true},
      {"in the box of an error that ended a handler",
       [](DrivenWindow& w, const Close& close) {
         w.host.whileBoxOpen = close;
         w.window->Raise("CBOffset", ControlEvent::Change);
       },
       true},
      {"twice in a box",
       [](DrivenWindow& w, const Close& close) {
         w.host.whileBoxOpen = [&] {
           close();
           close();
         };
         w.window->Raise("BuScale2", ControlEvent::Click);
       },
       true},
      {"in a timer's tick within a box",
       [](DrivenWindow& w, const Close& close) {
         w.onRoute = [&](const EventRoute& route) {
           if (route.control == "Timer3") close();
         };
         w.host.whileBoxOpen = [&] {
           w.window->Raise("Timer3", ControlEvent::Tick);
           // The tick has returned, but the handler around it still runs.
           EXPECT_EQ(w.host.closesAskedAgain, 0);
         };
         w.window->Raise("BuScale1", ControlEvent::Click);
       },
       true},
      {"in a call that the event thread handed over",
       [](DrivenWindow& w, const Close& close) {
         std::atomic<bool> cancel{false};
         std::thread eventThread([&] { w.window->Dispatcher().RunAndWait(close, cancel); });
         const bool ran = w.RunHandedOver();
         if (!ran) {
           cancel = true;
           w.window->Dispatcher().Wake();
         }
         eventThread.join();
         EXPECT_TRUE(ran);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrivenWindow w;
    std::vector<bool> answers;
    c.run(w, [&] { answers.push_back(w.window->AcceptClose()); });
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers, std::vector<bool>(answers.size(), !c.heldBack));
    EXPECT_EQ(w.host.closesAskedAgain, c.heldBack ? 1 : 0);
    if (c.heldBack) {
      // The request that comes back once the handler has returned.
      w.form.log.clear();
      EXPECT_TRUE(w.window->AcceptClose());
    }
    EXPECT_EQ(std::count(w.form.log.begin(), w.form.log.end(), "Timer1 stopped"), 1);
    w.form.log.clear();
    w.routed.clear();
    w.window->Raise("BuScale1", ControlEvent::Click);
    w.window->Raise("Timer3", ControlEvent::Tick);
    EXPECT_TRUE(w.form.log.empty());
    EXPECT_TRUE(w.routed.empty());
  }
}

}  // namespace
}  // namespace kolt2::window
