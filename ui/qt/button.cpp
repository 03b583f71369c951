// Push buttons: a click raises Click.
#include <QPushButton>

#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

class QtButton final : public window::Button {
 public:
  explicit QtButton(QPushButton* button) : button_(button) {}
  void SetEnabled(bool enabled) override { button_->setEnabled(enabled); }
  void SetShown(bool shown) override { button_->setVisible(shown); }

 private:
  // Not owned: the parent widget deletes the button, so this adapter must not be used after that.
  QPushButton* button_;
};

}  // namespace

MadeControl MakeButton(const window::ControlRow& row, QWidget& parent, const Wiring& wiring) {
  auto* button = new QPushButton(FromUtf8(row.caption), &parent);
  // The connection keeps only a view of row.name, so the name's characters must stay alive as long
  // as clicks can arrive.
  wiring.Raise(button, &QPushButton::clicked, row.name, window::ControlEvent::Click);
  return {button, std::make_unique<QtButton>(button)};
}

}  // namespace kolt2::ui
