#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "window/layout.h"

namespace kolt2::ui::win32 {

namespace {

constexpr char kFormClass[] = "KOLT2MainForm";
constexpr char kPageClass[] = "KOLT2Page";
// Posted by the serial component's event thread: calls wait on the dispatcher.
constexpr UINT kRunDispatched = WM_APP + 1;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

MainWindow* WindowOf(HWND handle) {
  return reinterpret_cast<MainWindow*>(::GetWindowLongPtrA(handle, GWLP_USERDATA));
}

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + " (Error: " + std::to_string(::GetLastError()) + ")");
}

}  // namespace

void MainWindow::RegisterClasses() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX common{};
    common.dwSize = sizeof common;
    common.dwICC = ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS;
    if (!::InitCommonControlsEx(&common)) throw SystemError("The window's controls are missing");
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    WNDCLASSEXA form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = &MainWindow::FormProcedure;
    form.hInstance = instance;
    form.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    form.hIcon = ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    form.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    form.lpszClassName = kFormClass;
    WNDCLASSEXA page = form;
    page.lpfnWndProc = &MainWindow::PageProcedure;
    page.hIcon = nullptr;
    page.lpszClassName = kPageClass;
    if (::RegisterClassExA(&form) == 0 || ::RegisterClassExA(&page) == 0)
      throw SystemError("The window's class could not be registered");
    return true;
  }();
  static_cast<void>(registered);
}

MainWindow::MainWindow(FormDependencies deps) {
  try {
    Build(std::move(deps));
  } catch (...) {
    // No message may reach a window whose object never stood.
    closing_ = true;
    if (handle_ != nullptr) {
      ::SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
      ::DestroyWindow(handle_);
    }
    form_.reset();
    built_.reset();
    if (font_ != nullptr) ::DeleteObject(font_);
    throw;
  }
}

void MainWindow::Build(FormDependencies deps) {
  RegisterClasses();
  const window::FormLayout& layout = window::MainFormLayout();
  RECT frame{0, 0, layout.clientWidth, layout.clientHeight};
  ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  const std::string caption(layout.caption);
  handle_ = ::CreateWindowExA(kFormExStyle, kFormClass, caption.c_str(), kFormStyle, layout.left,
                              layout.top, frame.right - frame.left, frame.bottom - frame.top,
                              nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
  if (handle_ == nullptr) throw SystemError("The window could not be created");
  ::SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  const std::string family(layout.fontFamily);
  font_ =
      ::CreateFontA(-layout.fontPixelHeight, 0, 0, 0, layout.fontBold ? FW_BOLD : FW_NORMAL, FALSE,
                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, family.c_str());
  ::SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  built_ = std::make_unique<BuiltWindow>(handle_, layout, font_, kPageClass, deps,
                                         static_cast<window::EventSink&>(*this));

  // The window's own state comes after its controls, as the exchange may raise.
  const HWND target = handle_;
  form_ = std::make_unique<TMainForm_>(built_->Controls(), static_cast<window::FormHost&>(*this),
                                       std::move(deps), [target] {
                                         // The serial component's event thread. The window
                                         // outlives it (Close), so the message always has a
                                         // window to go to.
                                         ::PostMessageA(target, kRunDispatched, 0, 0);
                                       });

  ::ShowWindow(handle_, SW_SHOWNORMAL);
  ::UpdateWindow(handle_);
  built_->FocusFirst();
}

MainWindow::~MainWindow() {
  Close();
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  built_.reset();
  if (font_ != nullptr) ::DeleteObject(font_);
}

// Stops everything that could still run a handler or post to the window: the delayed calls, the
// timers, and the port's event thread (TMainForm_ stops the timers and closes the port), which has
// to end while the window still serves it. Never while a handler runs: WM_CLOSE waits for it.
void MainWindow::Close() {
  if (closing_) return;
  closing_ = true;
  if (handle_ != nullptr) {
    for (const auto& [id, call] : later_) ::KillTimer(handle_, id);
    later_.clear();
  }
  form_.reset();
}

int MainWindow::Run() {
  MSG message;
  for (;;) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) throw SystemError("The window's message loop failed");
    // Tab follows the layout's focus order; everything else of the keyboard is the dialog
    // manager's (arrow keys in lists, Space on buttons).
    if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && handle_ != nullptr &&
        (message.hwnd == handle_ || ::IsChild(handle_, message.hwnd)) &&
        (::GetKeyState(VK_CONTROL) & 0x8000) == 0 && (::GetKeyState(VK_MENU) & 0x8000) == 0) {
      const bool backwards = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
      const HWND next = built_->NextStop(::GetFocus(), backwards);
      if (next != nullptr) ::SetFocus(next);
      continue;
    }
    if (handle_ != nullptr && ::IsDialogMessageA(handle_, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

LRESULT CALLBACK MainWindow::FormProcedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
  MainWindow* window = WindowOf(handle);
  LRESULT result = 0;
  if (window != nullptr && window->Handle(handle, message, w, l, result)) return result;
  return ::DefWindowProcA(handle, message, w, l);
}

// A page hands the messages of its controls to the window.
LRESULT CALLBACK MainWindow::PageProcedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
  const HWND form = ::GetParent(handle);
  MainWindow* window = form != nullptr ? WindowOf(form) : nullptr;
  LRESULT result = 0;
  if (window != nullptr) {
    switch (message) {
      case WM_COMMAND:
      case WM_NOTIFY:
      case WM_HSCROLL:
      case WM_CTLCOLORSTATIC:
        if (window->Handle(handle, message, w, l, result)) return result;
        break;
      default:
        break;
    }
  }
  return ::DefWindowProcA(handle, message, w, l);
}

bool MainWindow::Handle(HWND from, UINT message, WPARAM w, LPARAM l, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_CTLCOLORSTATIC:
      return built_ && built_->Route(message, w, l, result);
    case WM_TIMER: {
      if (from != handle_) return false;
      const auto later = later_.find(static_cast<UINT_PTR>(w));
      if (later != later_.end()) {
        ::KillTimer(handle_, later->first);
        std::function<void()> call = std::move(later->second);
        later_.erase(later);
        if (!closing_) call();
      } else if (built_ && !closing_) {
        built_->OnTimer(static_cast<UINT_PTR>(w));
      }
      return true;
    }
    case kRunDispatched:
      if (form_) form_->RunDispatchedCalls();
      return true;
    case WM_CLOSE:
      // The close box, Alt+F4 and the system menu's Close all come here, and so does a close
      // request from another program. Under a running handler (its message box open), the window
      // and its state must stand until the handler returns; the request comes back then
      // (CloseLater).
      if (form_ && !form_->AcceptClose()) return true;
      Close();
      ::DestroyWindow(handle_);
      return true;
    case WM_DESTROY:
      Close();
      ::PostQuitMessage(0);
      return true;
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(from, GWLP_USERDATA, 0);
      handle_ = nullptr;
      return false;
    default:
      return false;
  }
}

void MainWindow::Raise(std::string_view control, ControlEvent event, int value) {
  if (!closing_ && form_) form_->Raise(control, event, static_cast<std::int16_t>(value));
}

void MainWindow::Message(std::string_view text) {
  ShowMessage(handle_, text, false);
}

void MainWindow::ErrorMessage(std::string_view text) {
  ShowMessage(handle_, text, true);
}

void MainWindow::After(std::chrono::milliseconds delay, std::function<void()> call) {
  if (closing_ || handle_ == nullptr) return;
  const UINT_PTR id = nextLater_++;
  const auto ms = static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(delay.count(), 1));
  if (::SetTimer(handle_, id, ms, nullptr) == 0) throw SystemError("A timer could not be started");
  later_.emplace(id, std::move(call));
}

void MainWindow::CloseLater() {
  if (handle_ != nullptr) ::PostMessageA(handle_, WM_CLOSE, 0, 0);
}

}  // namespace kolt2::ui::win32
