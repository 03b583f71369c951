// The window's controls as fakes that write every call, in order, to one log ("BuConnect
// disabled", "LaForce caption 120"), bound into FormControls through the layout table as a
// back-end binds its own controls.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "window/form_controls.h"

namespace kolt2::window {

using Log = std::vector<std::string>;

class FakeForm {
 public:
  FakeForm();

  // The position in log of the first call that starts with text; log.size() when none does.
  std::size_t IndexOf(std::string_view text) const;

  Log log;
  FormControls controls;

 private:
  std::vector<std::unique_ptr<Control>> fakes_;
};

}  // namespace kolt2::window
