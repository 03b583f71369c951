#include "ui/win32/form_builder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kolt2::ui::win32 {

using window::ControlKind;
using window::ControlRow;

namespace {

// Control ids start above IDOK and IDCANCEL, which IsDialogMessage sends for Enter and Escape.
constexpr int kFirstControlId = 100;

// How each kind of control is made.
struct ControlClass {
  ControlKind kind;
  // Null for a page: the page class the window registered.
  const char* windowClass;
  DWORD style;
  // Shapes the window beyond the row's box and caption; null for none.
  void (*shape)(const ControlRow& row, Creating& creating, ControlWindow* container);
  std::unique_ptr<ControlWindow> (*wrap)(const ControlRow& row, HWND handle, const Making& m);
  // Edits and lists show a value, not their name: a label of no size just before them in the
  // window order names them, which is where accessibility tools look for an edit's name.
  bool namedByLabel;
};

constexpr ControlClass kClasses[] = {
    {ControlKind::Label, "STATIC", SS_LEFT | SS_NOPREFIX, nullptr, &WrapLabel, false},
    {ControlKind::Button, "BUTTON", BS_PUSHBUTTON, nullptr, &WrapButton, false},
    {ControlKind::Edit, "EDIT", ES_AUTOHSCROLL | ES_LEFT, &ShapeEdit, &WrapEdit, true},
    {ControlKind::DropDownList, "COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL,
     &ShapeDropDownList, &WrapDropDownList, true},
    {ControlKind::ScrollBar, "SCROLLBAR", SBS_HORZ, &ShapeNamedByText, &WrapScrollBar, false},
    {ControlKind::UpDown, UPDOWN_CLASSA, UDS_ARROWKEYS, &ShapeNamedByText, &WrapUpDown, false},
    {ControlKind::PageControl, WC_TABCONTROLA, WS_CLIPSIBLINGS, &ShapeNamedByText, &WrapPageControl,
     false},
    {ControlKind::Page, nullptr, 0, &ShapePage, &WrapPage, false},
};

const ControlClass& ClassOf(ControlKind kind) {
  for (const ControlClass& entry : kClasses)
    if (entry.kind == kind) return entry;
  throw std::logic_error("the window's layout has a control of no known kind");
}

}  // namespace

BuiltWindow::BuiltWindow(HWND form, const window::FormLayout& layout, HFONT font,
                         const char* pageClass, const window::TimerIntervals& intervals,
                         window::EventSink& sink)
    : form_(form), font_(font), pageClass_(pageClass), sink_(sink) {
  for (const ControlRow& row : layout.controls) Create(row);
  for (const auto& control : owned_) control->Settle();
  OrderForKeyboard();
  for (const window::TimerRow& row : layout.timers) {
    timers_.push_back(std::make_unique<TimerControl>(row, form, timers_.size() + 1,
                                                     intervals.*row.interval, sink));
    window::Bind(controls_, row.member, timers_.back().get());
  }
}

void BuiltWindow::Create(const ControlRow& row) {
  const ControlClass& kind = ClassOf(row.kind);
  ControlWindow* container = nullptr;
  if (row.parent != window::kWindowName) {
    container = Find(row.parent);
    if (container == nullptr)
      throw std::logic_error("the window's layout places " + std::string(row.name) +
                             " on a parent not built before it");
  }
  // A page's parent in the table is its page control; as a window it is the form's child.
  const HWND parent =
      container == nullptr || row.kind == ControlKind::Page ? form_ : container->Handle();

  Creating creating;
  creating.text = std::string(row.caption);
  creating.box = {row.left, row.top, row.left + row.width, row.top + row.height};
  creating.style = WS_CHILD | kind.style | (row.shown ? WS_VISIBLE : 0) |
                   (row.enabled ? 0 : WS_DISABLED) | (row.tabOrder >= 0 ? WS_TABSTOP : 0);
  if (kind.shape != nullptr) kind.shape(row, creating, container);

  const int id = kFirstControlId + static_cast<int>(owned_.size());
  const RECT& box = creating.box;
  const HWND handle = ::CreateWindowExA(
      creating.exStyle, kind.windowClass != nullptr ? kind.windowClass : pageClass_,
      creating.text.c_str(), creating.style, box.left, box.top, box.right - box.left,
      box.bottom - box.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
      nullptr);
  if (handle == nullptr)
    throw std::runtime_error("The window's control " + std::string(window::AccessibleName(row)) +
                             " could not be created (Error: " + std::to_string(::GetLastError()) +
                             ")");
  ::SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  std::unique_ptr<ControlWindow> control =
      kind.wrap(row, handle, {font_, sink_, container, creating});
  window::Bind(controls_, row.member, dynamic_cast<window::Control*>(control.get()));
  if (kind.namedByLabel) {
    const std::string name(window::AccessibleName(row));
    const HWND label =
        ::CreateWindowExA(0, "STATIC", name.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                          row.left, row.top, 0, 0, parent, nullptr, nullptr, nullptr);
    if (label != nullptr) namingLabels_.emplace(handle, label);
  }
  byHandle_.emplace(handle, control.get());
  if (!row.name.empty()) byName_.emplace(std::string(row.name), control.get());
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
  constexpr double kNoStop = 1e9;
  for (const auto& control : owned_) {
    const ControlRow& row = control->Row();
    double order = row.tabOrder >= 0 ? row.tabOrder : kNoStop;
    if (row.kind == ControlKind::Page) {
      const ControlWindow* pages = Find(row.parent);
      // Above their page control, which clips them out of what it paints.
      order = pages->Row().tabOrder - 0.5;
    }
    entries.push_back({order, control->Handle(), ::GetParent(control->Handle())});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::map<HWND, HWND> lastOf;  // parent: the last child placed
  for (const Entry& entry : entries) {
    auto place = [&](HWND handle) {
      auto last = lastOf.find(entry.parent);
      const HWND after = last == lastOf.end() ? HWND_TOP : last->second;
      ::SetWindowPos(handle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      lastOf[entry.parent] = handle;
    };
    const auto label = namingLabels_.find(entry.handle);
    if (label != namingLabels_.end()) place(label->second);
    place(entry.handle);
  }
}

ControlWindow* BuiltWindow::FromHandle(HWND handle) const {
  const auto found = byHandle_.find(handle);
  return found == byHandle_.end() ? nullptr : found->second;
}

ControlWindow* BuiltWindow::Find(std::string_view name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

bool BuiltWindow::Route(UINT message, WPARAM w, LPARAM l, LRESULT& result) const {
  switch (message) {
    case WM_COMMAND: {
      ControlWindow* control = FromHandle(reinterpret_cast<HWND>(l));
      if (control == nullptr) return false;
      control->OnCommand(HIWORD(w));
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      ControlWindow* control = header != nullptr ? FromHandle(header->hwndFrom) : nullptr;
      if (control == nullptr) return false;
      result = control->OnNotify(*header);
      return true;
    }
    case WM_HSCROLL: {
      ControlWindow* control = FromHandle(reinterpret_cast<HWND>(l));
      if (control == nullptr) return false;
      control->OnScroll(LOWORD(w));
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      ControlWindow* control = FromHandle(reinterpret_cast<HWND>(l));
      return control != nullptr && control->OnColor(reinterpret_cast<HDC>(w), result);
    }
    default:
      return false;
  }
}

void BuiltWindow::OnTimer(UINT_PTR id) {
  for (const auto& timer : timers_)
    if (timer->Id() == id) timer->Fire();
}

std::vector<const ControlWindow*> BuiltWindow::Stops() const {
  std::vector<const ControlWindow*> stops;
  for (const auto& control : owned_)
    if (control->Row().tabOrder >= 0) stops.push_back(control.get());
  std::sort(stops.begin(), stops.end(), [](const ControlWindow* a, const ControlWindow* b) {
    return a->Row().tabOrder < b->Row().tabOrder;
  });
  return stops;
}

void BuiltWindow::FocusFirst() const {
  for (const ControlWindow* control : Stops()) {
    const HWND handle = control->Handle();
    if (::IsWindowEnabled(handle) && ::IsWindowVisible(handle)) {
      ::SetFocus(handle);
      return;
    }
  }
}

HWND BuiltWindow::NextStop(HWND focus, bool backwards) const {
  const std::vector<const ControlWindow*> stops = Stops();
  if (stops.empty()) return nullptr;
  // The focus may sit in a part of a control (the edit field of a list).
  const ControlWindow* current = nullptr;
  for (HWND handle = focus; handle != nullptr && handle != form_ && current == nullptr;
       handle = ::GetParent(handle))
    current = FromHandle(handle);
  std::size_t at = stops.size() - 1;
  if (backwards) at = 0;
  for (std::size_t i = 0; i < stops.size(); ++i)
    if (stops[i] == current) at = i;
  const std::size_t count = stops.size();
  for (std::size_t step = 1; step <= count; ++step) {
    const std::size_t i = backwards ? (at + count - step) % count : (at + step) % count;
    const HWND handle = stops[i]->Handle();
    if (::IsWindowEnabled(handle) && ::IsWindowVisible(handle)) return handle;
  }
  return nullptr;
}

}  // namespace kolt2::ui::win32
