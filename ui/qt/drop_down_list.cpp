// Editable drop-down lists: the user's choice and typing raise Change, and the list about to open
// raises DropDown; code's changes raise nothing.
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "ui/qt/controls.h"

namespace kolt2::ui {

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

QStringList Texts(const auto& items) {
  QStringList texts;
  for (const auto& item : items) texts << FromUtf8(item);
  return texts;
}

class QtList final : public window::DropDownList {
 public:
  explicit QtList(ui::DropDownList* list) : list_(list) {}
  void SetEnabled(bool enabled) override { list_->setEnabled(enabled); }
  int ItemIndex() const override { return list_->ItemIndex(); }
  void SetItemIndex(int index) override { list_->SetItemIndex(index); }
  void SetItems(const std::vector<std::string>& items) override { list_->SetItems(Texts(items)); }
  std::string Text() const override { return ToUtf8(list_->Text()); }

 private:
  ui::DropDownList* list_;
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

MadeControl MakeDropDownList(const window::ControlRow& row, QWidget& parent, const Wiring& wiring) {
  auto* list = new DropDownList(Texts(row.items), &parent);
  if (!row.typedTextNamesItem) list->SetTypedText(DropDownList::TypedText::NeverAnItem);
  wiring.Raise(list, &DropDownList::Change, row.name, window::ControlEvent::Change);
  wiring.Raise(list, &DropDownList::DropDown, row.name, window::ControlEvent::DropDown);
  return {list, std::make_unique<QtList>(list)};
}

}  // namespace kolt2::ui
