// Labels: plain text that sizes itself, with an optional background of its own.
#include <QColor>
#include <QEvent>

#include "ui/qt/controls.h"

namespace kolt2::ui {

namespace {

class QtLabel final : public window::Label {
 public:
  explicit QtLabel(AutoLabel* label) : label_(label) {}
  std::string Caption() const override { return ToUtf8(label_->Caption()); }
  void SetCaption(std::string_view caption) override { label_->SetCaption(FromUtf8(caption)); }

 private:
  AutoLabel* label_;
};

}  // namespace

AutoLabel::AutoLabel(const QString& caption, int left, int top, QWidget* parent) : QLabel(parent) {
  // Texts shown here come from the machine and the user; "<img ...>" must stay literal.
  setTextFormat(Qt::PlainText);
  move(left, top);
  SetCaption(caption);
}

void AutoLabel::SetCaption(const QString& caption) {
  setText(caption);
  resize(sizeHint());
}

void AutoLabel::SetColor(const QColor& color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  setPalette(palette);
  setAutoFillBackground(true);
}

void AutoLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) resize(sizeHint());
}

MadeControl MakeLabel(const window::ControlRow& row, QWidget& parent, const Wiring& /*wiring*/) {
  auto* label = new AutoLabel(FromUtf8(row.caption), row.left, row.top, &parent);
  if (row.background)
    label->SetColor(QColor(row.background->red, row.background->green, row.background->blue));
  return {label, std::make_unique<QtLabel>(label)};
}

}  // namespace kolt2::ui
