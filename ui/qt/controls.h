// The Qt controls of the window, one source file per kind (label.cpp, button.cpp, ...), as the
// Win32 back-end has them (ui/win32/): each kind's widget, how it is made from its row of the
// layout table, and its side of the toolkit interface (window/toolkit.h) that the handlers are
// written against.
//
// Where Qt's own widgets behave differently from what the handlers rely on, the difference is
// made here, once:
//  * Timer: Start() leaves a running timer alone (QTimer::start restarts it).
//  * DropDownList: Change fires for the user's choice or typing only, never when code sets the
//    index or text; an index of -1 or past the last item selects nothing and empties the text.
//    Typed text that equals an item's text, ignoring letter case, selects that item, as in a
//    drop-down with completion; other typed text selects none (ItemIndex -1). A list whose
//    typed text must never stand for an item can say so (TypedText::NeverAnItem).
//  * ScrollBar: Change fires for every change of position, by the user or by code, including
//    the move that a lowered maximum forces.
//  * UpDown: a free-standing vertical spinner. ChangingEx carries the position a step leads to,
//    even when the step would leave the range; the position itself never leaves it.
//  * PageControl: Change fires when the user turns the page, not when code does.
//  * AutoLabel: sizes itself to its text, and never reads its text as rich text.
//  * ShowModalMessage: a modal box with one OK button; timers keep firing while it is open.
//
// All of these live on the window thread and are used only there.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "window/form_events.h"
#include "window/layout.h"
#include "window/toolkit.h"

class QToolButton;

namespace kolt2::ui {

// Text crosses between the handlers (UTF-8) and Qt here.
QString FromUtf8(std::string_view text);
std::string ToUtf8(const QString& text);

class Timer final : public QObject {
  Q_OBJECT

 public:
  Timer(std::chrono::milliseconds interval, QObject* parent);

  // Starts the timer. A running timer keeps its schedule: several starts in a row tick once,
  // one interval after the first of them.
  void Start();
  void Stop();
  bool Enabled() const { return timer_.isActive(); }
  std::chrono::milliseconds Interval() const { return timer_.intervalAsDuration(); }

 signals:
  // Each time the interval has elapsed, until stopped.
  void Tick();

 private:
  QTimer timer_;
};

class DropDownList final : public QComboBox {
  Q_OBJECT

 public:
  // What a text the user typed stands for.
  enum class TypedText {
    NamesItem,    // the first item whose text equals it, ignoring letter case; else no item
    NeverAnItem,  // no item, whatever it says
  };

  // An editable list with these items and no item selected; typed text names items.
  DropDownList(const QStringList& items, QWidget* parent);

  void SetTypedText(TypedText rule) { typedText_ = rule; }

  // The selected item, or -1 when none is. Once the user has typed, the typed text decides (see
  // TypedText) until an item is chosen or set again.
  int ItemIndex() const;
  // Selects the item at index and shows its text. -1, or any index outside the items, selects
  // none and empties the text. Raises no Change.
  void SetItemIndex(int index);
  // Replaces all items; none is selected afterwards and the text is empty. Raises no Change.
  void SetItems(const QStringList& items);

  QString Text() const { return currentText(); }
  // Replaces the text of the edit field. Raises no Change.
  void SetText(const QString& text);

  // Raises DropDown, then opens the list.
  void showPopup() override;

 signals:
  // The user chose an item (mouse, keyboard or wheel) or typed into the edit field.
  void Change();
  // The list is about to open; handlers may still change its items.
  void DropDown();

 private:
  bool edited_ = false;  // the user typed after the last choice of an item
  TypedText typedText_ = TypedText::NamesItem;
};

class ScrollBar final : public QScrollBar {
  Q_OBJECT

 public:
  ScrollBar(int min, int max, int position, QWidget* parent);

  int Position() const { return value(); }
  // Held within the range. Raises Change when the position moves.
  void SetPosition(int position) { setValue(position); }
  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  // A maximum below the position pulls the position down to it, which raises Change.
  void SetMax(int max) { setMaximum(max); }

 signals:
  // The position moved, whoever moved it.
  void Change();

 protected:
  // Arrow, page, Home and End keys move a focused scroll bar (Qt's own ignores them).
  void keyPressEvent(QKeyEvent* event) override;
};

class UpDown final : public QWidget {
  Q_OBJECT

 public:
  // A vertical spinner over [min, max], clamped to what a 16-bit step result can hold.
  UpDown(int min, int max, int position, QWidget* parent);

  int Position() const { return position_; }
  // Held within the range. Raises nothing.
  void SetPosition(int position);
  int Min() const { return min_; }
  int Max() const { return max_; }

  // One step, as a click on an arrow makes it: up for a direction above 0, down otherwise.
  // Raises ChangingEx with the position the step leads to, then moves there if that is within
  // the range; at an end the position stays (no wrap-around) although ChangingEx reported the
  // value one beyond it.
  void Step(int direction);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void ChangingEx(std::int16_t newValue);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int min_;
  int max_;
  int position_;
  QToolButton* up_;
  QToolButton* down_;
};

class PageControl final : public QTabWidget {
  Q_OBJECT

 public:
  explicit PageControl(QWidget* parent);

  // Adds a page without raising Change.
  void AddPage(QWidget* page, const QString& caption);
  int ActivePageIndex() const { return currentIndex(); }
  // Turns to a page without raising Change.
  void SetActivePageIndex(int index);

 signals:
  // The user turned the page (mouse or keyboard); the new page is already shown.
  void Change();

 private:
  bool turningFromCode_ = false;
};

class AutoLabel final : public QLabel {
  Q_OBJECT

 public:
  // A plain-text label at left, top that is exactly as large as its text.
  AutoLabel(const QString& caption, int left, int top, QWidget* parent);

  QString Caption() const { return text(); }
  // Shows the text literally, whatever it looks like, and resizes the label to it.
  void SetCaption(const QString& caption);
  // Fills the label's background with color.
  void SetColor(const QColor& color);

 protected:
  void changeEvent(QEvent* event) override;
};

enum class MessageKind { Information, Error };

// Shows a message and returns once it has been dismissed. The window's handlers call it for
// their own messages and for errors that ended a handler.
using MessagePresenter =
    std::function<void(QWidget* parent, const QString& text, MessageKind kind)>;

// The production presenter: a modal QMessageBox with one OK button and the text shown as plain
// text. Its own event loop keeps timers firing while it is open.
void ShowModalMessage(QWidget* parent, const QString& text, MessageKind kind);

// ---- made from the layout table (form_builder.h) ----

// Where the controls report their events: to sink, through connections that last as long as
// context does.
struct Wiring {
  window::EventSink& sink;
  QObject& context;

  // Each signal of sender raises event of the named control.
  template <typename Sender, typename Signal>
  void Raise(Sender* sender, Signal signal, std::string_view name,
             window::ControlEvent event) const {
    QObject::connect(sender, signal, &context,
                     [&to = sink, name, event] { to.Raise(name, event, 0); });
  }
};

// A control made from its row: its widget, on its parent, and for the kinds that the handlers
// reach, the control they see, which the row binds into FormControls.
struct MadeControl {
  QWidget* widget = nullptr;
  std::unique_ptr<window::Control> bound;
};

// One function per kind; the builder gives the widget its geometry, name, state and focus order.
MadeControl MakeLabel(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
MadeControl MakeButton(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
MadeControl MakeEdit(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
MadeControl MakeDropDownList(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
MadeControl MakeScrollBar(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
MadeControl MakeUpDown(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
MadeControl MakePageControl(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
// parent is the page's page control.
MadeControl MakePage(const window::ControlRow& row, QWidget& parent, const Wiring& wiring);
// A timer of the window owner, named as its row, stopped.
std::unique_ptr<window::Control> MakeTimer(const window::TimerRow& row,
                                           std::chrono::milliseconds interval, QObject& owner,
                                           const Wiring& wiring);

}  // namespace kolt2::ui
