#include "ui/qt/controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>
#include <limits>

namespace kolt2::ui {

// ---- Timer ----

Timer::Timer(std::chrono::milliseconds interval, QObject* parent) : QObject(parent) {
  // A coarse timer may fire up to 5% early; the re-enable delay is meant to be a lower bound.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &Timer::Tick);
}

void Timer::Start() {
  if (!timer_.isActive()) timer_.start();
}

void Timer::Stop() {
  timer_.stop();
}

// ---- DropDownList ----

namespace {

// Fixed item height of the lists' drop-downs, independent of the style's own spacing.
class FixedHeightItems final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(16);
    return size;
  }
};

}  // namespace

DropDownList::DropDownList(const QStringList& items, QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Typed text stays what the user typed: it is neither added to the items nor completed.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setItemDelegate(new FixedHeightItems(this));
  addItems(items);
  SetItemIndex(-1);
  // activated and textEdited are the two signals Qt raises for the user only. Typing leaves
  // QComboBox's current index where it was; the flag keeps that index from being taken for the
  // user's choice.
  connect(this, &QComboBox::activated, this, [this] {
    edited_ = false;
    emit Change();
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    edited_ = true;
    emit Change();
  });
}

int DropDownList::ItemIndex() const {
  if (!edited_) return currentIndex();
  if (typedText_ == TypedText::NeverAnItem) return -1;
  // QComboBox leaves its current index where it was while the user types, so the text decides.
  const QString typed = currentText();
  for (int i = 0; i < count(); ++i)
    if (itemText(i).compare(typed, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void DropDownList::SetItems(const QStringList& items) {
  clear();
  addItems(items);
  SetItemIndex(-1);
}

void DropDownList::SetItemIndex(int index) {
  edited_ = false;
  if (index < 0 || index >= count()) index = -1;
  // QComboBox then shows the item's text, also when the index stays and the user had typed
  // something else, and empties the field for no item.
  setCurrentIndex(index);
}

void DropDownList::SetText(const QString& text) {
  setEditText(text);
}

void DropDownList::showPopup() {
  emit DropDown();
  QComboBox::showPopup();
}

// ---- ScrollBar ----

ScrollBar::ScrollBar(int min, int max, int position, QWidget* parent)
    : QScrollBar(Qt::Horizontal, parent) {
  setRange(min, max);
  setValue(position);
  setSingleStep(1);
  setPageStep(1);
  setFocusPolicy(Qt::StrongFocus);
  // QAbstractSlider raises valueChanged for code, for the user and when setRange clamps.
  connect(this, &QScrollBar::valueChanged, this, &ScrollBar::Change);
}

void ScrollBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      triggerAction(SliderSingleStepSub);
      return;
    case Qt::Key_Right:
    case Qt::Key_Down:
      triggerAction(SliderSingleStepAdd);
      return;
    case Qt::Key_PageUp:
      triggerAction(SliderPageStepSub);
      return;
    case Qt::Key_PageDown:
      triggerAction(SliderPageStepAdd);
      return;
    case Qt::Key_Home:
      triggerAction(SliderToMinimum);
      return;
    case Qt::Key_End:
      triggerAction(SliderToMaximum);
      return;
    default:
      QScrollBar::keyPressEvent(event);
  }
}

// ---- UpDown ----

namespace {

constexpr int kStepLimitLow = std::numeric_limits<std::int16_t>::min() + 1;
constexpr int kStepLimitHigh = std::numeric_limits<std::int16_t>::max() - 1;

QToolButton* MakeArrow(Qt::ArrowType arrow, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAccessibleName(name);
  return button;
}

}  // namespace

UpDown::UpDown(int min, int max, int position, QWidget* parent)
    : QWidget(parent),
      min_(std::clamp(min, kStepLimitLow, kStepLimitHigh)),
      max_(std::clamp(max, min_, kStepLimitHigh)),
      position_(std::clamp(position, min_, max_)),
      up_(MakeArrow(Qt::UpArrow, QStringLiteral("Step up"), this)),
      down_(MakeArrow(Qt::DownArrow, QStringLiteral("Step down"), this)) {
  setFocusPolicy(Qt::StrongFocus);
  connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
}

void UpDown::Step(int direction) {
  // The clamped limits keep one step beyond either end within int16_t.
  const int target = position_ + (direction > 0 ? 1 : -1);
  emit ChangingEx(static_cast<std::int16_t>(target));
  if (target >= min_ && target <= max_) position_ = target;
}

void UpDown::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      Step(+1);
      return;
    case Qt::Key_Down:
      Step(-1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void UpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int upper = height() / 2;
  up_->setGeometry(0, 0, width(), upper);
  down_->setGeometry(0, upper, width(), height() - upper);
}

// ---- PageControl ----

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  connect(this, &QTabWidget::currentChanged, this, [this] {
    if (!turningFromCode_) emit Change();
  });
}

void PageControl::AddPage(QWidget* page, const QString& caption) {
  // The first page added becomes current, which QTabWidget reports as a change.
  turningFromCode_ = true;
  addTab(page, caption);
  turningFromCode_ = false;
}

void PageControl::SetActivePageIndex(int index) {
  turningFromCode_ = true;
  setCurrentIndex(index);
  turningFromCode_ = false;
}

// ---- AutoLabel ----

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

// ---- Messages ----

void ShowModalMessage(QWidget* parent, const QString& text, MessageKind kind) {
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QStringLiteral("KOLT2"), QString(), QMessageBox::Ok, parent);
  // An error text can carry what the machine or the user sent; never read it as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace kolt2::ui
