/*
 * Stands in for a toolkit back-end: the constructor walks the layout table, makes one recording
 * fake for each row whose kind the handlers call, and binds it to the row's member. A setter
 * appends its line to the form's shared log, so order can be checked across controls; getters
 * write nothing. The fakes hold the log by reference, so the form must stay in place while they
 * are used.
 */
#include "tests/window/fake_form.h"

#include <algorithm>
#include <stdexcept>

#include "window/layout.h"

namespace kolt2::window {

namespace {

class FakeControl {
 public:
  FakeControl(Log& log, std::string_view name) : log_(log), name_(name) {}

 protected:
  // Puts the control's name before the call, so SetEnabled(false) on BuConnect logs "BuConnect
  // disabled".
  void Record(std::string_view call) { log_.push_back(name_ + " " + std::string(call)); }

 private:
  Log& log_;
  std::string name_;
};

class FakeLabel final : public Label, FakeControl {
 public:
  using FakeControl::FakeControl;
  std::string Caption() const override { return caption_; }
  void SetCaption(std::string_view caption) override {
    caption_ = caption;
    Record("caption " + caption_);
  }

 private:
  std::string caption_;
};

class FakeButton final : public Button, FakeControl {
 public:
  using FakeControl::FakeControl;
  void SetEnabled(bool enabled) override { Record(enabled ? "enabled" : "disabled"); }
  void SetShown(bool shown) override { Record(shown ? "shown" : "hidden"); }
};

class FakeEdit final : public Edit, FakeControl {
 public:
  using FakeControl::FakeControl;
  std::string Text() const override { return text_; }
  void SetText(std::string_view text) override {
    text_ = text;
    Record("text " + text_);
  }

 private:
  std::string text_;
};

class FakeList final : public DropDownList, FakeControl {
 public:
  using FakeControl::FakeControl;
  void SetEnabled(bool enabled) override { Record(enabled ? "enabled" : "disabled"); }
  int ItemIndex() const override { return index_; }
  void SetItemIndex(int index) override {
    index_ = index;
    Record("index " + std::to_string(index));
  }
  // Drops the selection and logs only the count, so three items give "items 3"; the texts
  // themselves are not kept.
  void SetItems(const std::vector<std::string>& items) override {
    index_ = -1;
    Record("items " + std::to_string(items.size()));
  }
  // Empty whatever the index, so a handler that reads the choice as a number takes its error path.
  std::string Text() const override { return {}; }

 private:
  int index_ = -1;
};

class FakeScrollBar final : public ScrollBar, FakeControl {
 public:
  using FakeControl::FakeControl;
  int Position() const override { return position_; }
  void SetPosition(int position) override {
    position_ = position;
    Record("position " + std::to_string(position));
  }
  // Recorded only: the position is neither clamped to the new maximum nor changed.
  void SetMax(int max) override { Record("max " + std::to_string(max)); }

 private:
  int position_ = 0;
};

class FakeTimer final : public Timer, FakeControl {
 public:
  using FakeControl::FakeControl;
  void Start() override { Record("started"); }
  void Stop() override { Record("stopped"); }
};

std::unique_ptr<Control> MakeFake(ControlKind kind, Log& log, std::string_view name) {
  switch (kind) {
    case ControlKind::Label:
      return std::make_unique<FakeLabel>(log, name);
    case ControlKind::Button:
      return std::make_unique<FakeButton>(log, name);
    case ControlKind::Edit:
      return std::make_unique<FakeEdit>(log, name);
    case ControlKind::DropDownList:
      return std::make_unique<FakeList>(log, name);
    case ControlKind::ScrollBar:
      return std::make_unique<FakeScrollBar>(log, name);
    case ControlKind::UpDown:
    case ControlKind::PageControl:
    case ControlKind::Page:
      return nullptr;  // the handlers meet them as events only
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // when a new kind is not handled.
  throw std::logic_error("a control of no known kind");
}

}  // namespace

FakeForm::FakeForm() {
  const FormLayout& layout = MainFormLayout();
  for (const ControlRow& row : layout.controls) {
    std::unique_ptr<Control> fake = MakeFake(row.kind, log, row.name);
    // Runs for rows without a fake too, passing null. The pointer stays good after the move below,
    // which hands over ownership but leaves the object where it is.
    Bind(controls, row.member, fake.get());
    if (fake) fakes_.push_back(std::move(fake));
  }
  for (const TimerRow& row : layout.timers) {
    fakes_.push_back(std::make_unique<FakeTimer>(log, row.name));
    Bind(controls, row.member, fakes_.back().get());
  }
}

std::size_t FakeForm::IndexOf(std::string_view text) const {
  // Matches by prefix, so "LaForce caption 12" also finds "LaForce caption 120".
  const auto found = std::find_if(
      log.begin(), log.end(), [text](const std::string& call) { return call.starts_with(text); });
  return static_cast<std::size_t>(found - log.begin());
}

}  // namespace kolt2::window
