// What the window's handlers ask of the controls a toolkit gives them. Each back-end implements
// these over its own controls, built from the layout table (window/layout.h); the handlers name
// no toolkit. All of it lives on the window thread and is used only there.
//
// The rules that differ between toolkits belong to the contract, so that each back-end makes
// them hold:
//  * DropDownList: setting the index or the items raises no change event; an index of -1 or
//    past the last item selects nothing and empties the text.
//  * ScrollBar: every change of position runs its change handler, also one made here, including
//    the move that a lowered maximum forces.
//  * Timer: Start leaves a running timer alone, so several starts in a row tick once, one
//    interval after the first of them. Its handler runs on the window thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolt2::window {

// What each interface below is: what a back-end makes for a row of the layout table, to be bound
// to the row's member of FormControls (window/form_controls.h).
class Control {
 public:
  virtual ~Control() = default;
};

class Label : public Control {
 public:
  virtual std::string Caption() const = 0;
  // Shown literally, whatever it looks like; the label resizes to it.
  virtual void SetCaption(std::string_view caption) = 0;
};

class Button : public Control {
 public:
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetShown(bool shown) = 0;
};

class Edit : public Control {
 public:
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view text) = 0;
};

class DropDownList : public Control {
 public:
  virtual void SetEnabled(bool enabled) = 0;
  // The selected item, or -1 when none is.
  virtual int ItemIndex() const = 0;
  virtual void SetItemIndex(int index) = 0;
  // Replaces all items; none is selected afterwards and the text is empty.
  virtual void SetItems(const std::vector<std::string>& items) = 0;
  virtual std::string Text() const = 0;
};

class ScrollBar : public Control {
 public:
  virtual int Position() const = 0;
  // Held within the range.
  virtual void SetPosition(int position) = 0;
  // A maximum below the position pulls the position down to it.
  virtual void SetMax(int max) = 0;
};

class Timer : public Control {
 public:
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

}  // namespace kolt2::window
