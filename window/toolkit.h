// What the window's handlers ask of the controls a toolkit gives them. Each back-end implements
// these over its own controls, built from the layout table (window/layout.h); the handlers name
// no toolkit. All of it lives on the window thread and is used only there.
//
// The rules that differ between toolkits are part of the contract, so that each back-end makes
// them hold:
//  * DropDownList: setting the index or the items raises no change event; an index of -1 or
//    past the last item selects nothing and empties the text.
//  * ScrollBar: every change of position runs its change handler, also one made here, including
//    the move that a lowered maximum forces.
#pragma once

#include <string_view>

namespace kolt2::window {

class Label {
 public:
  virtual ~Label() = default;
  // Shown literally, whatever it looks like; the label resizes to it.
  virtual void SetCaption(std::string_view caption) = 0;
};

class Button {
 public:
  virtual ~Button() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetShown(bool shown) = 0;
};

class Edit {
 public:
  virtual ~Edit() = default;
  virtual void SetText(std::string_view text) = 0;
};

class DropDownList {
 public:
  virtual ~DropDownList() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetItemIndex(int index) = 0;
};

class ScrollBar {
 public:
  virtual ~ScrollBar() = default;
  // Held within the range.
  virtual void SetPosition(int position) = 0;
  // A maximum below the position pulls the position down to it.
  virtual void SetMax(int max) = 0;
};

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void Stop() = 0;
};

}  // namespace kolt2::window
