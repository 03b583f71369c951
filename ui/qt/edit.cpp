// Single-line edits, with or without a frame; they raise no event.
#include <QLineEdit>

#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

class QtEdit final : public window::Edit {
 public:
  explicit QtEdit(QLineEdit* edit) : edit_(edit) {}
  std::string Text() const override { return ToUtf8(edit_->text()); }
  void SetText(std::string_view text) override { edit_->setText(FromUtf8(text)); }

 private:
  QLineEdit* edit_;
};

}  // namespace

MadeControl MakeEdit(const window::ControlRow& row, QWidget& parent, const Wiring& /*wiring*/) {
  auto* edit = new QLineEdit(FromUtf8(row.caption), &parent);
  edit->setFrame(row.framed);
  return {edit, std::make_unique<QtEdit>(edit)};
}

}  // namespace kolt2::ui
