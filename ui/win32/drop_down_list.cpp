// Editable drop-down lists: COMBOBOX with CBS_DROPDOWN. The user's choice and typing raise
// Change, the list about to open raises DropDown; what code does raises nothing.
#include <algorithm>
#include <cctype>
#include <vector>

#include "ui/win32/controls.h"

namespace kolt2::ui::win32 {

namespace {

// The selection field of a drop-down list: its 24 pixels less the frame.
constexpr int kListFieldHeight = 18;
constexpr int kListItemHeight = 16;
constexpr int kListDropRows = 8;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

class DropDownListControl final : public ControlWindow, public window::DropDownList {
 public:
  DropDownListControl(const window::ControlRow& row, HWND handle, window::EventSink& sink)
      : ControlWindow(row, handle, sink), typedNamesItem_(row.typedTextNamesItem) {
    ::SendMessageA(Handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kListFieldHeight);
    ::SendMessageA(Handle(), CB_SETITEMHEIGHT, 0, kListItemHeight);
    SetItems(std::vector<std::string>(row.items.begin(), row.items.end()));
  }

  void SetEnabled(bool enabled) override { ::EnableWindow(Handle(), enabled ? TRUE : FALSE); }

  int ItemIndex() const override {
    if (!edited_) return Selected();
    if (!typedNamesItem_) return -1;
    const std::string typed = WindowText(Handle());
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (SameIgnoringCase(items_[i], typed)) return static_cast<int>(i);
    return -1;
  }

  void SetItemIndex(int index) override {
    edited_ = false;
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) index = -1;
    const Quiet quiet(*this);
    ::SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL with -1 clears the edit field on Windows; say so for any system.
    if (index < 0) SetText(Handle(), "");
  }

  void SetItems(const std::vector<std::string>& items) override {
    const Quiet quiet(*this);
    items_ = items;
    edited_ = false;
    ::SendMessageA(Handle(), CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items_)
      ::SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    ::SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetText(Handle(), "");
  }

  // While the user's choice is being reported (CBN_SELCHANGE), the edit field still shows the
  // text before it: the chosen item's text is the list's text then.
  std::string Text() const override {
    if (!edited_) {
      const int selected = Selected();
      if (selected >= 0) return items_[static_cast<std::size_t>(selected)];
    }
    return WindowText(Handle());
  }

  void OnCommand(int code) override {
    if (quiet_ > 0) return;
    switch (code) {
      case CBN_DROPDOWN:
        Raise(ControlEvent::DropDown);
        return;
      case CBN_SELCHANGE:
        edited_ = false;
        Raise(ControlEvent::Change);
        return;
      case CBN_EDITCHANGE:
        edited_ = true;
        Raise(ControlEvent::Change);
        return;
      default:
        return;
    }
  }

 private:
  // Notifications that the control's own calls cause are not the user's.
  class Quiet {
   public:
    explicit Quiet(DropDownListControl& list) : list_(list) { ++list_.quiet_; }
    ~Quiet() { --list_.quiet_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    DropDownListControl& list_;
  };

  int Selected() const {
    const LRESULT selected = ::SendMessageA(Handle(), CB_GETCURSEL, 0, 0);
    if (selected < 0 || static_cast<std::size_t>(selected) >= items_.size()) return -1;
    return static_cast<int>(selected);
  }

  std::vector<std::string> items_;
  bool edited_ = false;  // the user typed after the last choice of an item
  const bool typedNamesItem_;
  int quiet_ = 0;
};

}  // namespace

// The height given to a combo box is that of the field and its dropped-down list; the items come
// with the wrapper.
void ShapeDropDownList(const window::ControlRow& /*row*/, Creating& creating,
                       ControlWindow* /*container*/) {
  creating.box.bottom += kListItemHeight * kListDropRows + 2;
  creating.text.clear();
}

std::unique_ptr<ControlWindow> WrapDropDownList(const window::ControlRow& row, HWND handle,
                                                const Making& m) {
  return std::make_unique<DropDownListControl>(row, handle, m.sink);
}

}  // namespace kolt2::ui::win32
