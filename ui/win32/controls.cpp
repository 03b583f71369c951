/*
 * Builds the window's native controls from the layout table, routes the messages Windows sends
 * about them, and gives the handlers interface pointers to them. The BuiltWindow constructor
 * creates a window and a wrapper for each row in table order, then chooses the page shown, orders
 * the windows, makes the timers and binds the pointers. From then on the form passes messages to
 * Route and OnTimer, which find the wrapper by handle or timer id; the wrapper decides whether an
 * event goes to the sink. The lookup maps hold plain pointers into owned_, which keeps the
 * wrappers alive.
 */
#include "ui/win32/controls.h"

#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace kolt2::ui::win32 {

using window::ControlKind;
using window::ControlRow;

namespace {

// Control ids start above IDOK and IDCANCEL, which IsDialogMessage sends for Enter and Escape.
constexpr int kFirstControlId = 100;
// The selection field of a drop-down list: its 24 pixels less the frame.
constexpr int kListFieldHeight = 18;
constexpr int kListItemHeight = 16;
// With rows of 16 pixels, the dropped list adds 16 * 8 + 2 = 130 pixels to the height the table
// gives the field.
constexpr int kListDropRows = 8;

// The size test has to come first, because std::equal reads as many characters from b as a has.
// The cast to unsigned char is needed because tolower is undefined for negative char values.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// ---- labels ----

class LabelControl final : public Control, public window::Label {
 public:
  // The label is sized to its caption at once, so the width and height from the table do not last.
  LabelControl(const ControlRow& row, HWND handle, EventSink& sink, HFONT font)
      : Control(row, handle, sink), font_(font), caption_(row.caption) {
    Fit();
  }

  std::string Caption() const override { return caption_; }
  void SetCaption(std::string_view caption) override {
    // The copy also supplies the terminating null that SetWindowTextA needs and a string_view may
    // lack.
    caption_ = std::string(caption);
    ::SetWindowTextA(Handle(), caption_.c_str());
    Fit();
  }

 private:
  // The size of the text in the label's font, on one line, with no prefix character.
  void Fit() {
    // Without a device context the text cannot be measured, and the label keeps the size it had.
    HDC dc = ::GetDC(Handle());
    if (dc == nullptr) return;
    // A fresh device context does not carry the label's font, so it is selected for measuring. The
    // old object goes back before the context is released.
    HGDIOBJ old = ::SelectObject(dc, font_);
    RECT box{0, 0, 0, 0};
    // An empty text still has the height of a line.
    const std::string measured = caption_.empty() ? std::string(" ") : caption_;
    ::DrawTextA(dc, measured.c_str(), static_cast<int>(measured.size()), &box,
                DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(Handle(), dc);
    // An empty caption was measured as one space for its height; its width is still zero.
    const int width = caption_.empty() ? 0 : box.right - box.left;
    ::SetWindowPos(Handle(), nullptr, 0, 0, width, box.bottom - box.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Borrowed from the builder of the window and not deleted here.
  const HFONT font_;
  std::string caption_;
};

// ---- buttons ----

class ButtonControl final : public Control, public window::Button {
 public:
  using Control::Control;

  void SetEnabled(bool enabled) override { ::EnableWindow(Handle(), enabled ? TRUE : FALSE); }
  // SW_SHOWNA shows the button without activating it, so the focus stays where it is.
  void SetShown(bool shown) override { ::ShowWindow(Handle(), shown ? SW_SHOWNA : SW_HIDE); }

  void OnCommand(int code) override {
    if (code == BN_CLICKED) Raise(ControlEvent::Click);
  }
};

// ---- edits ----

class EditControl final : public Control, public window::Edit {
 public:
  using Control::Control;

  std::string Text() const override { return WindowText(Handle()); }
  void SetText(std::string_view text) override {
    ::SetWindowTextA(Handle(), std::string(text).c_str());
  }
};

// ---- drop-down lists ----

class DropDownListControl final : public Control, public window::DropDownList {
 public:
  // In CB_SETITEMHEIGHT, index -1 means the selection field and index 0 the rows of the list.
  // SetItems then fills the list and leaves nothing selected.
  DropDownListControl(const ControlRow& row, HWND handle, EventSink& sink)
      : Control(row, handle, sink) {
    ::SendMessageA(Handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kListFieldHeight);
    ::SendMessageA(Handle(), CB_SETITEMHEIGHT, 0, kListItemHeight);
    // The table's items are views; SetItems and CB_ADDSTRING need strings that end in a null.
    std::vector<std::string> items;
    for (std::string_view item : row.items) items.emplace_back(item);
    SetItems(items);
  }

  // Typed text never names an item, whatever it says.
  void TypedTextNeverAnItem() { typedNamesItem_ = false; }

  void SetEnabled(bool enabled) override { ::EnableWindow(Handle(), enabled ? TRUE : FALSE); }

  // Until the user types, the answer is the list's own selection. After typing, the text is
  // compared with the items without regard to case: with items "Fast" and "Slow", typing "slow"
  // gives 1. The first match wins among duplicates, and no match gives -1.
  int ItemIndex() const override {
    if (!edited_) return Selected();
    if (!typedNamesItem_) return -1;
    const std::string typed = WindowText(Handle());
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (SameIgnoringCase(items_[i], typed)) return static_cast<int>(i);
    return -1;
  }

  // An index outside the items counts as no selection: with three items, 3 becomes -1. Clearing
  // edited_ makes ItemIndex and Text follow the selection again.
  void SetItemIndex(int index) override {
    edited_ = false;
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) index = -1;
    const Quiet quiet(*this);
    ::SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL with -1 clears the edit field on Windows; say so for any system.
    if (index < 0) ::SetWindowTextA(Handle(), "");
  }

  // Leaves the list with no selection and an empty field, and raises nothing. The combo box is
  // created without CBS_SORT, so row i of the list is items_[i]; the index lookups depend on that.
  void SetItems(const std::vector<std::string>& items) override {
    const Quiet quiet(*this);
    items_ = items;
    edited_ = false;
    ::SendMessageA(Handle(), CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items_)
      ::SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    ::SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SetWindowTextA(Handle(), "");
  }

  // While the user's choice is being reported (CBN_SELCHANGE), the edit field still shows the
  // text before it: the chosen item's text is the list's text then.
  std::string Text() const override {
    // Typed text, or a list with no selection, falls through to what the field shows.
    if (!edited_) {
      const int selected = Selected();
      if (selected >= 0) return items_[static_cast<std::size_t>(selected)];
    }
    return WindowText(Handle());
  }

  void OnCommand(int code) override {
    // quiet_ is above zero while SetItemIndex or SetItems is at work, so notifications sent during
    // those calls end here.
    if (quiet_ > 0) return;
    switch (code) {
      case CBN_DROPDOWN:
        Raise(ControlEvent::DropDown);
        return;
      case CBN_SELCHANGE:
        // Set before Raise, so that a handler asking for ItemIndex or Text already gets the chosen
        // item.
        edited_ = false;
        Raise(ControlEvent::Change);
        return;
      case CBN_EDITCHANGE:
        // From here ItemIndex looks at the typed text, not at the list's selection.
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
    // Counts up and down where a flag would be switched, so that nested calls stay quiet until the
    // outermost one ends.
    explicit Quiet(DropDownListControl& list) : list_(list) { ++list_.quiet_; }
    ~Quiet() { --list_.quiet_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    DropDownListControl& list_;
  };

  int Selected() const {
    const LRESULT selected = ::SendMessageA(Handle(), CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers -1 when nothing is selected. The upper bound keeps the result usable as
    // an index into items_.
    if (selected < 0 || static_cast<std::size_t>(selected) >= items_.size()) return -1;
    return static_cast<int>(selected);
  }

  std::vector<std::string> items_;
  bool edited_ = false;  // the user typed after the last choice of an item
  // BindControls turns this off for CBConnects; the other lists keep it on.
  bool typedNamesItem_ = true;
  int quiet_ = 0;
};

// ---- the scroll bar ----

class ScrollBarControl final : public Control, public window::ScrollBar {
 public:
  // The initializers run in the order the members are declared, and each uses those before it. A
  // maximum below the minimum is raised to it, and a position of 20 in a range of 0 to 10 becomes
  // 10. Apply shows this without raising Change.
  ScrollBarControl(const ControlRow& row, HWND handle, EventSink& sink)
      : Control(row, handle, sink),
        min_(row.minimum),
        max_(std::max(row.minimum, row.maximum)),
        position_(std::clamp(row.position, min_, max_)) {
    Apply();
  }

  int Position() const override { return position_; }
  void SetPosition(int position) override { MoveTo(position); }
  // Lowering the maximum can move the position. At position 30, a new maximum of 20 makes MoveTo
  // clamp to 20 and raise Change; a position that still fits raises nothing.
  void SetMax(int max) override {
    max_ = std::max(min_, max);
    Apply();
    MoveTo(position_);
  }

  // Windows reports the request but does not move the thumb of the bar by itself; MoveTo does that
  // through Apply. Line and page requests both step by one.
  void OnScroll(int request) override {
    switch (request) {
      case SB_LINELEFT:
      case SB_PAGELEFT:
        MoveTo(position_ - 1);
        return;
      case SB_LINERIGHT:
      case SB_PAGERIGHT:
        MoveTo(position_ + 1);
        return;
      case SB_LEFT:
        MoveTo(min_);
        return;
      case SB_RIGHT:
        MoveTo(max_);
        return;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: {
        // The message has room for a 16-bit position, so the full value is asked for with
        // SIF_TRACKPOS. Releasing the thumb where tracking last left it finds the position
        // unchanged and raises no second Change.
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        if (::GetScrollInfo(Handle(), SB_CTL, &info)) MoveTo(info.nTrackPos);
        return;
      }
      // The request that ends a scroll, among others, needs no action.
      default:
        return;
    }
  }

 private:
  // Every change of position, whoever makes it, runs the change handler.
  void MoveTo(int position) {
    position = std::clamp(position, min_, max_);
    // Stops a handler that sets the same position again from running itself without end.
    if (position == position_) return;
    // Stored before Raise, so that the handler reads the new position.
    position_ = position;
    Apply();
    Raise(ControlEvent::Change);
  }

  void Apply() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    info.nMin = min_;
    info.nMax = max_;
    // A page size above 1 would keep the thumb from reaching nMax; with 0 the whole range can be
    // reached.
    info.nPage = 0;
    info.nPos = position_;
    ::SetScrollInfo(Handle(), SB_CTL, &info, TRUE);
  }

  const int min_;
  // Kept at or above min_, as std::clamp requires.
  int max_;
  int position_;
};

// ---- spinners ----

class UpDownControl final : public Control {
 public:
  // The table's size is set again after creation. The range is sent before the position, because
  // the spinner limits a position to the range it has at that moment.
  UpDownControl(const ControlRow& row, HWND handle, EventSink& sink) : Control(row, handle, sink) {
    // Some systems narrow a spinner without buddy to their own width when they create it.
    ::SetWindowPos(Handle(), nullptr, 0, 0, row.width, row.height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageA(Handle(), UDM_SETRANGE32, static_cast<WPARAM>(row.minimum),
                   static_cast<LPARAM>(row.maximum));
    ::SendMessageA(Handle(), UDM_SETPOS32, 0, static_cast<LPARAM>(row.position));
  }

  LRESULT OnNotify(const NMHDR& header) override {
    if (header.code == static_cast<UINT>(UDN_DELTAPOS)) {
      // NMUPDOWN begins with the NMHDR, so the header of a UDN_DELTAPOS can be read as the larger
      // structure.
      const auto& step = reinterpret_cast<const NMUPDOWN&>(header);
      // iPos is the position before the step: at 5 with a delta of -1, the event carries 4.
      Raise(ControlEvent::Step, step.iPos + step.iDelta);
    }
    return 0;  // the step goes ahead
  }
};

// ---- the page control ----

class PageControlControl final : public Control {
 public:
  using Control::Control;

  // A tab for the next page; the page's window follows with AttachPage once the tabs' row,
  // and so the area left for the pages, is known.
  void AddTab(std::string_view caption) {
    // A copy, because pszText points to writable characters.
    std::string text(caption);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    // The count of tabs is the index just past the last one, so the new tab goes to the end.
    const auto index = static_cast<WPARAM>(::SendMessageA(Handle(), TCM_GETITEMCOUNT, 0, 0));
    ::SendMessageA(Handle(), TCM_INSERTITEMA, index, reinterpret_cast<LPARAM>(&item));
  }
  // Index i here must be the page of tab i. Create keeps the two in step by calling AddTab and
  // AttachPage once for each page row.
  void AttachPage(HWND page) { pages_.push_back(page); }

  // The area of the page control that its pages cover, in its parent's coordinates.
  RECT PageArea() const {
    // TCM_ADJUSTRECT with FALSE cuts the tab row and borders off the client area. The result is
    // mapped to the parent's coordinates because the pages are siblings of the page control, not
    // its children.
    RECT area;
    ::GetClientRect(Handle(), &area);
    ::SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    ::MapWindowPoints(Handle(), ::GetParent(Handle()), reinterpret_cast<POINT*>(&area), 2);
    return area;
  }

  // Shows the page at index and hides the others, raising nothing.
  void Show(int index) {
    ::SendMessageA(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the pages have to be switched here.
    ShowSelected();
  }

  LRESULT OnNotify(const NMHDR& header) override {
    if (header.code == static_cast<UINT>(TCN_SELCHANGE)) {
      // The tab control has already changed its selection by now. The pages are switched before
      // Raise, so that the handler finds the new page showing.
      ShowSelected();
      Raise(ControlEvent::PageChange);
    }
    return 0;
  }

 private:
  void ShowSelected() {
    // With no tab selected the message gives -1, which becomes the largest size_t, matches no page
    // and so hides them all.
    const auto selected = static_cast<std::size_t>(::SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
    for (std::size_t i = 0; i < pages_.size(); ++i)
      ::ShowWindow(pages_[i], i == selected ? SW_SHOWNA : SW_HIDE);
  }

  std::vector<HWND> pages_;
};

// A page: a plain child window; its controls are its children.
class PageWindow final : public Control {
 public:
  using Control::Control;
};

}  // namespace

// ---- timers ----

class TimerControl final : public window::Timer {
 public:
  // Creates the object stopped; no system timer exists until Start.
  TimerControl(HWND owner, UINT_PTR id, unsigned intervalMs, std::string name, EventSink& sink)
      : owner_(owner), id_(id), intervalMs_(intervalMs), name_(std::move(name)), sink_(sink) {}
  ~TimerControl() override { Stop(); }
  // A copy would share the timer id and stop the other's timer when destroyed.
  TimerControl(const TimerControl&) = delete;
  TimerControl& operator=(const TimerControl&) = delete;

  UINT_PTR Id() const { return id_; }

  void Start() override {
    // Calling SetTimer again for the same id would restart the interval and put off the tick that
    // is due.
    if (running_) return;
    // With no callback given, ticks reach the owner window as WM_TIMER, which has to be passed on
    // to OnTimer. If SetTimer fails, running_ stays false and a later Start tries again.
    running_ = ::SetTimer(owner_, id_, intervalMs_, nullptr) != 0;
  }
  void Stop() override {
    if (!running_) return;
    ::KillTimer(owner_, id_);
    running_ = false;
  }

  void Fire() {
    // A WM_TIMER that was queued before Stop is not a tick.
    if (running_) sink_.Raise(name_, ControlEvent::Tick, 0);
  }

 private:
  const HWND owner_;
  const UINT_PTR id_;
  const unsigned intervalMs_;
  const std::string name_;
  EventSink& sink_;
  bool running_ = false;
};

// ---- building ----

std::string WindowText(HWND handle) {
  // An empty text and a failed call both give zero and so an empty string.
  const int length = ::GetWindowTextLengthA(handle);
  if (length <= 0) return {};
  // One character more than the length, for the terminating null: "100" needs a buffer of 4.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = ::GetWindowTextA(handle, text.data(), length + 1);
  // The reported length may exceed the text, so the string is cut to what was copied, which also
  // drops the null.
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

BuiltWindow::BuiltWindow(HWND form, const window::FormLayout& layout, HFONT font,
                         const char* pageClass, const TimerIntervals& intervals, EventSink& sink)
    : form_(form), font_(font), pageClass_(pageClass), sink_(sink) {
  // A row's parent must stand above it in the table, or ParentOf throws.
  for (const ControlRow& row : layout.controls) Create(row);
  // A second pass, because the pages of a page control are attached by later rows. For a page
  // control, the row's position is the index of the page to show first.
  for (const ControlRow& row : layout.controls)
    if (row.kind == ControlKind::PageControl)
      static_cast<PageControlControl*>(Find(row.name))->Show(row.position);
  OrderForKeyboard();
  // BindControls picks the timers by their place in this vector, so their order here matters.
  timers_.push_back(std::make_unique<TimerControl>(form, 1, intervals.timer1Ms, "Timer1", sink));
  timers_.push_back(std::make_unique<TimerControl>(form, 2, intervals.timer2Ms, "Timer2", sink));
  timers_.push_back(std::make_unique<TimerControl>(form, 3, intervals.timer3Ms, "Timer3", sink));
  // Comes last, since it needs both the named controls and the timers.
  BindControls();
}

BuiltWindow::~BuiltWindow() {
  // The background brushes were created in Create and belong to this object. The font came from
  // outside and is left alone.
  for (const auto& [label, brush] : brushes_) ::DeleteObject(brush.first);
}

HWND BuiltWindow::ParentOf(const ControlRow& row) const {
  if (row.parent == window::kWindowName) return form_;
  const Control* parent = Find(row.parent);
  // Tested before the page case below, so a page without its page control is refused too.
  if (parent == nullptr)
    throw std::logic_error("the window's layout places " + std::string(row.name) +
                           " on a parent not built before it");
  // A page's parent in the table is its page control; as a window it is the form's child.
  if (row.kind == ControlKind::Page) return form_;
  return parent->Handle();
}

// Works in three stages: the first switch settles window class, styles and place, the second makes
// the wrapper that fits the kind, and the end records it for lookup by handle and name. Both
// switches need a case when a new kind is added.
void BuiltWindow::Create(const ControlRow& row) {
  const HWND parent = ParentOf(row);
  DWORD style = WS_CHILD | (row.shown ? WS_VISIBLE : 0) | (row.enabled ? 0 : WS_DISABLED);
  // A negative tab order in the table means the control is no tab stop.
  if (row.tabOrder >= 0) style |= WS_TABSTOP;
  DWORD exStyle = 0;
  const char* windowClass = "STATIC";
  std::string text(row.caption);
  int left = row.left;
  int top = row.top;
  int width = row.width;
  int height = row.height;
  switch (row.kind) {
    case ControlKind::Label:
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case ControlKind::Button:
      windowClass = "BUTTON";
      style |= BS_PUSHBUTTON;
      break;
    case ControlKind::Edit:
      windowClass = "EDIT";
      style |= ES_AUTOHSCROLL | ES_LEFT;
      if (row.framed) exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::DropDownList:
      windowClass = "COMBOBOX";
      // This style has an edit field that accepts typing, which is why the wrapper tells typed
      // text from a chosen item.
      style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
      // The height given to a combo box is that of the field and its dropped-down list.
      height += kListItemHeight * kListDropRows + 2;
      // The window text of this control is its edit field, where a caption would appear as a
      // value.
      text.clear();
      break;
    case ControlKind::ScrollBar:
      windowClass = "SCROLLBAR";
      style |= SBS_HORZ;
      // Not drawn: what accessibility tools call it.
      text = std::string(window::AccessibleName(row));
      break;
    case ControlKind::UpDown:
      windowClass = UPDOWN_CLASSA;
      style |= UDS_ARROWKEYS;
      text = std::string(window::AccessibleName(row));
      break;
    case ControlKind::PageControl:
      windowClass = WC_TABCONTROLA;
      // Keeps the page control from painting over the pages, which are siblings lying above it.
      style |= WS_CLIPSIBLINGS;
      text = std::string(window::AccessibleName(row));
      break;
    case ControlKind::Page: {
      windowClass = pageClass_;
      // Lets dialog keyboard handling look inside the page for the controls it holds.
      exStyle |= WS_EX_CONTROLPARENT;
      // Pages start hidden whatever the table says; Show reveals the selected one after all rows
      // are built.
      style &= ~static_cast<DWORD>(WS_VISIBLE | WS_TABSTOP);
      auto* pages = static_cast<PageControlControl*>(Find(row.parent));
      // The tab has to exist before the area is measured, because the tab row takes its space from
      // the pages. The place and size in the page's own row are not used.
      pages->AddTab(row.caption);
      const RECT area = pages->PageArea();
      left = area.left;
      top = area.top;
      width = area.right - area.left;
      height = area.bottom - area.top;
      break;
    }
  }
  // owned_ grows by one with each control, so the ids run 100, 101, 102 and on.
  const int id = kFirstControlId + static_cast<int>(owned_.size());
  const HWND handle =
      ::CreateWindowExA(exStyle, windowClass, text.c_str(), style, left, top, width, height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  if (handle == nullptr)
    throw std::runtime_error("The window's control " + std::string(window::AccessibleName(row)) +
                             " could not be created (Error: " + std::to_string(::GetLastError()) +
                             ")");
  ::SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  std::unique_ptr<Control> control;
  switch (row.kind) {
    case ControlKind::Label:
      control = std::make_unique<LabelControl>(row, handle, sink_, font_);
      if (row.background) {
        const COLORREF color =
            RGB(row.background->red, row.background->green, row.background->blue);
        // Route looks this up by handle. It needs the brush for the label's area and the plain
        // colour for the background of the letters.
        brushes_.emplace(handle, std::make_pair(::CreateSolidBrush(color), color));
      }
      break;
    case ControlKind::Button:
      control = std::make_unique<ButtonControl>(row, handle, sink_);
      break;
    case ControlKind::Edit:
      control = std::make_unique<EditControl>(row, handle, sink_);
      break;
    case ControlKind::DropDownList:
      control = std::make_unique<DropDownListControl>(row, handle, sink_);
      break;
    case ControlKind::ScrollBar:
      control = std::make_unique<ScrollBarControl>(row, handle, sink_);
      break;
    case ControlKind::UpDown:
      control = std::make_unique<UpDownControl>(row, handle, sink_);
      break;
    case ControlKind::PageControl:
      control = std::make_unique<PageControlControl>(row, handle, sink_);
      break;
    case ControlKind::Page:
      control = std::make_unique<PageWindow>(row, handle, sink_);
      // The cast relies on the parent of a page row being a page control.
      static_cast<PageControlControl*>(Find(row.parent))->AttachPage(handle);
      break;
  }
  // Edits and lists show a value, not their name: a label of no size just before them in the
  // window order names them, which is where accessibility tools look for an edit's name.
  if (row.kind == ControlKind::Edit || row.kind == ControlKind::DropDownList) {
    const std::string name(window::AccessibleName(row));
    const HWND label =
        ::CreateWindowExA(0, "STATIC", name.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                          row.left, row.top, 0, 0, parent, nullptr, nullptr, nullptr);
    // Failing to create the naming label is no error; the control just goes without that name.
    if (label != nullptr) namingLabels_.emplace(handle, label);
  }
  byHandle_.emplace(handle, control.get());
  // A control without a name can still be reached by its handle, but not through Find.
  if (!row.name.empty()) byName_.emplace(std::string(row.name), control.get());
  // Moving the pointer leaves the wrapper where it is, so the plain pointers stored above stay
  // valid.
  owned_.push_back(std::move(control));
}

// Each parent's children are put in the table's tab order, which is also the order in which
// IsDialogMessage visits them; each page goes right before its page control, which paints around
// it, and every naming label right before the control it names. Tab itself follows the table
// (NextStop), whatever the window order.
void BuiltWindow::OrderForKeyboard() {
  struct Entry {
    double order;
    HWND handle;
    HWND parent;
  };
  std::vector<Entry> entries;
  // Larger than the tab orders in use, so controls that are no stops are placed after those that
  // are.
  constexpr double kNoStop = 1e9;
  for (const auto& control : owned_) {
    const ControlRow& row = control->Row();
    double order = row.tabOrder >= 0 ? row.tabOrder : kNoStop;
    if (row.kind == ControlKind::Page) {
      // With the page control at tab order 3, its pages get 2.5 and land after stop 2 and just
      // ahead of it.
      const Control* pages = Find(row.parent);
      // Above their page control, which clips them out of what it paints.
      order = pages->Row().tabOrder - 0.5;
    }
    // The actual parent window is used, not the one in the table: a page is a child of the form
    // and must be ordered among the form's children.
    entries.push_back({order, control->Handle(), ::GetParent(control->Handle())});
  }
  // Stable, so that controls of equal order keep their order in the table.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::map<HWND, HWND> lastOf;  // parent: the last child placed
  for (const Entry& entry : entries) {
    auto place = [&](HWND handle) {
      auto last = lastOf.find(entry.parent);
      // The first child placed under a parent goes to the top; later ones go behind the one placed
      // before.
      const HWND after = last == lastOf.end() ? HWND_TOP : last->second;
      ::SetWindowPos(handle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      lastOf[entry.parent] = handle;
    };
    const auto label = namingLabels_.find(entry.handle);
    // The naming label was created under the same parent, so placing it first puts it directly
    // before its control.
    if (label != namingLabels_.end()) place(label->second);
    place(entry.handle);
  }
}

Control* BuiltWindow::FromHandle(HWND handle) const {
  const auto found = byHandle_.find(handle);
  return found == byHandle_.end() ? nullptr : found->second;
}

Control* BuiltWindow::Find(std::string_view name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

// Returns true when a control took the message. result is written for WM_NOTIFY and
// WM_CTLCOLORSTATIC and otherwise left as the caller set it.
bool BuiltWindow::Route(UINT message, WPARAM w, LPARAM l, LRESULT& result) const {
  switch (message) {
    case WM_COMMAND: {
      // Commands from menus and accelerators carry no control handle, so they find nothing and
      // return false.
      Control* control = FromHandle(reinterpret_cast<HWND>(l));
      if (control == nullptr) return false;
      control->OnCommand(HIWORD(w));
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      Control* control = header != nullptr ? FromHandle(header->hwndFrom) : nullptr;
      if (control == nullptr) return false;
      result = control->OnNotify(*header);
      return true;
    }
    case WM_HSCROLL: {
      Control* control = FromHandle(reinterpret_cast<HWND>(l));
      if (control == nullptr) return false;
      // The low word is the kind of scroll request; OnScroll fetches the thumb's position itself.
      control->OnScroll(LOWORD(w));
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      // Labels in the window-text colour, on the button face or their own background.
      const Control* label = FromHandle(reinterpret_cast<HWND>(l));
      // Disabled and read-only edits send this message too. The check of the kind leaves them
      // their usual colours.
      if (label == nullptr || label->Row().kind != ControlKind::Label) return false;
      const auto dc = reinterpret_cast<HDC>(w);
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      COLORREF color = ::GetSysColor(COLOR_BTNFACE);
      HBRUSH brush = ::GetSysColorBrush(COLOR_BTNFACE);
      const auto own = brushes_.find(label->Handle());
      if (own != brushes_.end()) {
        brush = own->second.first;
        color = own->second.second;
      }
      ::SetBkColor(dc, color);
      // Windows paints the label's area with this brush, while SetBkColor covers the background of
      // the letters, so both must show the same colour.
      result = reinterpret_cast<LRESULT>(brush);
      return true;
    }
    default:
      return false;
  }
}

void BuiltWindow::OnTimer(UINT_PTR id) {
  for (const auto& timer : timers_)
    if (timer->Id() == id) timer->Fire();
}

// Gathers the tab stops afresh in table tab order. Hidden and disabled controls are included, so
// callers have to test for them.
std::vector<const Control*> BuiltWindow::Stops() const {
  std::vector<const Control*> stops;
  for (const auto& control : owned_)
    if (control->Row().tabOrder >= 0) stops.push_back(control.get());
  std::sort(stops.begin(), stops.end(), [](const Control* a, const Control* b) {
    return a->Row().tabOrder < b->Row().tabOrder;
  });
  return stops;
}

void BuiltWindow::FocusFirst() const {
  for (const Control* control : Stops()) {
    const HWND handle = control->Handle();
    // IsWindowVisible also looks at the parents, so a control on a hidden page is passed over.
    if (::IsWindowEnabled(handle) && ::IsWindowVisible(handle)) {
      ::SetFocus(handle);
      return;
    }
  }
}

HWND BuiltWindow::NextStop(HWND focus, bool backwards) const {
  const std::vector<const Control*> stops = Stops();
  if (stops.empty()) return nullptr;
  // The focus may sit in a part of a control (the edit field of a list).
  const Control* current = nullptr;
  // Climbs from the focused window to the first one with a wrapper, and stops at the form.
  for (HWND handle = focus; handle != nullptr && handle != form_ && current == nullptr;
       handle = ::GetParent(handle))
    current = FromHandle(handle);
  // These starting points serve a focus that is on no stop: going forward from the last index
  // tries stop 0 first, and going back from 0 tries the last stop first.
  std::size_t at = stops.size() - 1;
  if (backwards) at = 0;
  for (std::size_t i = 0; i < stops.size(); ++i)
    if (stops[i] == current) at = i;
  const std::size_t count = stops.size();
  // Runs up to count, so the current stop is tried last and keeps the focus when no other can take
  // it.
  for (std::size_t step = 1; step <= count; ++step) {
    // Wraps at both ends: with 5 stops, forward from 4 gives 5 % 5 = 0, and back from 0 gives (0 +
    // 5 - 1) % 5 = 4. Adding count first keeps the unsigned value from going below zero.
    const std::size_t i = backwards ? (at + count - step) % count : (at + step) % count;
    const HWND handle = stops[i]->Handle();
    if (::IsWindowEnabled(handle) && ::IsWindowVisible(handle)) return handle;
  }
  return nullptr;
}

// Kind is often an interface such as window::Button, which is unrelated to Control, so
// dynamic_cast has to cross over through the whole object. It gives null for a missing name and
// for a wrong kind, and both throw.
template <typename Kind>
Kind* BuiltWindow::Get(std::string_view name) const {
  auto* control = dynamic_cast<Kind*>(Find(name));
  if (control == nullptr)
    throw std::logic_error("the window's layout has no control " + std::string(name) +
                           " of the kind its code expects");
  return control;
}

void BuiltWindow::BindControls() {
  window::FormControls& c = controls_;
  // Once the user has typed in this list, ItemIndex gives -1 even if the text spells out an item.
  Get<DropDownListControl>("CBConnects")->TypedTextNeverAnItem();
  // A name that is missing from the table, or is of another kind, throws during construction and
  // leaves no null pointer for the handlers.
  c.CBConnects = Get<window::DropDownList>("CBConnects");
  c.BuConnect = Get<window::Button>("BuConnect");
  c.LaMName = Get<window::Label>("LaMName");
  c.LaVer = Get<window::Label>("LaVer");

  c.LaLength = Get<window::Label>("LaLength");
  c.LaWidth = Get<window::Label>("LaWidth");
  c.LaForce = Get<window::Label>("LaForce");
  c.SBForce = Get<window::ScrollBar>("SBForce");
  c.CBOffset = Get<window::DropDownList>("CBOffset");
  c.CBMedia = Get<window::DropDownList>("CBMedia");
  c.CBWeight = Get<window::DropDownList>("CBWeight");
  c.CBUnroll = Get<window::DropDownList>("CBUnroll");
  c.CBAccel = Get<window::DropDownList>("CBAccel");
  c.CBSmooth = Get<window::DropDownList>("CBSmooth");
  c.BuUpdate = Get<window::Button>("BuUpdate");

  c.EdTestDraw_X = Get<window::Edit>("EdTestDraw_X");
  c.EdTestDraw_Y = Get<window::Edit>("EdTestDraw_Y");
  c.BuScale1 = Get<window::Button>("BuScale1");
  c.EdMeasure_x = Get<window::Edit>("EdMeasure_x");
  c.EdMeasure_y = Get<window::Edit>("EdMeasure_y");
  c.BuScale2 = Get<window::Button>("BuScale2");
  c.LaDOVOV_X_Offset = Get<window::Label>("LaDOVOV_X_Offset");
  c.EdDOVOV_X_Offset = Get<window::Edit>("EdDOVOV_X_Offset");
  c.LaDOVOV_Y_Offset = Get<window::Label>("LaDOVOV_Y_Offset");
  c.EdDOVOV_Y_Offset = Get<window::Edit>("EdDOVOV_Y_Offset");
  c.BuDOVOVUpdate = Get<window::Button>("BuDOVOVUpdate");

  c.LaSpeed = Get<window::Label>("LaSpeed");
  c.LaOffset = Get<window::Label>("LaOffset");
  c.LaAccel = Get<window::Label>("LaAccel");
  c.LaSmooth = Get<window::Label>("LaSmooth");
  c.LaUnroll = Get<window::Label>("LaUnroll");
  c.LaMedia = Get<window::Label>("LaMedia");
  c.LaWeight = Get<window::Label>("LaWeight");
  c.LaXScale = Get<window::Label>("LaXScale");
  c.LaYScale = Get<window::Label>("LaYScale");
  c.LaCName = Get<window::Label>("LaCName");
  c.LaDate = Get<window::Label>("LaDate");
  c.LaTime = Get<window::Label>("LaTime");
  c.KRSOFFSET_outputevalue = Get<window::Label>("KRSOFFSET_outputevalue");

  // The indexes follow the order in which the constructor added the timers.
  c.Timer1 = timers_[0].get();
  c.Timer2 = timers_[1].get();
  c.Timer3 = timers_[2].get();
}

}  // namespace kolt2::ui::win32
