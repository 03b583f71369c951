#include "window/form_events.h"

namespace kolt2::window {

namespace {

constexpr EventRoute On(std::string_view control, ControlEvent event,
                        void (FormEvents::*handler)()) {
  return {control, event, handler, nullptr};
}

constexpr EventRoute OnStep(std::string_view control, void (FormEvents::*handler)(std::int16_t)) {
  return {control, ControlEvent::Step, nullptr, handler};
}

using E = ControlEvent;
using F = FormEvents;

constexpr EventRoute kMainFormEvents[] = {
    On("CBConnects", E::DropDown, &F::CBConnectsDropDown),
    On("CBConnects", E::Change, &F::CBConnectsChange),
    On("BuConnect", E::Click, &F::BuConnectClick),
    On("TSSetting", E::PageChange, &F::TSSettingChange),
    On("SBForce", E::Change, &F::SBForceChange),
    On("CBOffset", E::Change, &F::CBOffsetChange),
    On("BuUpdate", E::Click, &F::BuUpdateClick),
    On("BuScale1", E::Click, &F::BuScale1Click),
    On("BuScale2", E::Click, &F::BuScale2Click),
    OnStep("UpDown1", &F::UpDown1ChangingEx),
    OnStep("UpDown2", &F::UpDown2ChangingEx),
    On("BuDOVOVUpdate", E::Click, &F::BuDOVOVUpdateClick),
    On("Timer1", E::Tick, &F::Timer1Timer),
    On("Timer2", E::Tick, &F::Timer2Timer),
    On("Timer3", E::Tick, &F::Timer3Timer),
};

}  // namespace

std::span<const EventRoute> MainFormEvents() {
  return kMainFormEvents;
}

void RunRoute(const EventRoute& route, FormEvents& events, std::int16_t value) {
  if (route.stepHandler != nullptr) {
    (events.*route.stepHandler)(value);
  } else if (route.handler != nullptr) {
    (events.*route.handler)();
  }
}

}  // namespace kolt2::window
