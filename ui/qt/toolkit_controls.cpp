/*
 * Wraps the window's Qt widgets and timers in small adapters that implement the toolkit
 * interfaces, and fills the table of pointers through which the handlers reach them. An adapter
 * holds a plain pointer to its widget and forwards calls, turning text between UTF-8 and QString
 * on the way. The constructor looks a widget up by name and type, keeps its adapter alive in
 * owned_ and stores the interface pointer in controls_. Those pointers are therefore good for as
 * long as both this object and the widgets exist.
 */
#include "ui/qt/toolkit_controls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "ui/qt/controls.h"
#include "ui/qt/form_builder.h"

namespace kolt2::ui {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class QtLabel final : public window::Label {
 public:
  explicit QtLabel(AutoLabel* label) : label_(label) {}
  std::string Caption() const override { return label_->Caption().toStdString(); }
  void SetCaption(std::string_view caption) override { label_->SetCaption(Text(caption)); }

 private:
  AutoLabel* label_;
};

class QtButton final : public window::Button {
 public:
  explicit QtButton(QPushButton* button) : button_(button) {}
  void SetEnabled(bool enabled) override { button_->setEnabled(enabled); }
  void SetShown(bool shown) override { button_->setVisible(shown); }

 private:
  QPushButton* button_;
};

class QtEdit final : public window::Edit {
 public:
  explicit QtEdit(QLineEdit* edit) : edit_(edit) {}
  std::string Text() const override { return edit_->text().toStdString(); }
  // Qualified with the namespace, since the member Text would otherwise hide the free function.
  void SetText(std::string_view text) override { edit_->setText(ui::Text(text)); }

 private:
  QLineEdit* edit_;
};

class QtList final : public window::DropDownList {
 public:
  explicit QtList(ui::DropDownList* list) : list_(list) {}
  void SetEnabled(bool enabled) override { list_->setEnabled(enabled); }
  int ItemIndex() const override { return list_->ItemIndex(); }
  void SetItemIndex(int index) override { list_->SetItemIndex(index); }
  // Converts the whole list first, so that the widget receives the new items in one call.
  void SetItems(const std::vector<std::string>& items) override {
    QStringList texts;
    for (const std::string& item : items) texts << ui::Text(item);
    list_->SetItems(texts);
  }
  std::string Text() const override { return list_->Text().toStdString(); }

 private:
  ui::DropDownList* list_;
};

class QtScrollBar final : public window::ScrollBar {
 public:
  explicit QtScrollBar(ui::ScrollBar* bar) : bar_(bar) {}
  int Position() const override { return bar_->Position(); }
  void SetPosition(int position) override { bar_->SetPosition(position); }
  void SetMax(int max) override { bar_->SetMax(max); }

 private:
  ui::ScrollBar* bar_;
};

class QtTimer final : public window::Timer {
 public:
  explicit QtTimer(ui::Timer* timer) : timer_(timer) {}
  void Start() override { timer_->Start(); }
  void Stop() override { timer_->Stop(); }

 private:
  ui::Timer* timer_;
};

}  // namespace

ToolkitControls::ToolkitControls(const BuiltControls& built, Timer& timer1, Timer& timer2,
                                 Timer& timer3) {
  // Stores an adapter and returns its plain pointer. A shared_ptr<void> remembers how to delete
  // the type it was made from, so adapters with no common base can share one vector and are still
  // destroyed correctly.
  const auto own = [this](auto adapter) {
    // Taken before the move, which leaves adapter empty. The pointer stays valid when owned_
    // grows, because the vector moves its shared_ptrs and not the adapters.
    auto* raw = adapter.get();
    owned_.push_back(std::shared_ptr<void>(std::move(adapter)));
    return raw;
  };
  // The lookup asks for the concrete Qt type that the adapter needs; the adapter pointer then
  // converts to its interface when assigned to a field below.
  const auto label = [&](const char* name) {
    return own(std::make_unique<QtLabel>(built.Get<AutoLabel>(name)));
  };
  const auto button = [&](const char* name) {
    return own(std::make_unique<QtButton>(built.Get<QPushButton>(name)));
  };
  const auto edit = [&](const char* name) {
    return own(std::make_unique<QtEdit>(built.Get<QLineEdit>(name)));
  };
  const auto list = [&](const char* name) {
    return own(std::make_unique<QtList>(built.Get<ui::DropDownList>(name)));
  };

  // The strings are the control names of the layout table and match the fields they fill, so a
  // rename has to reach the table, the field and this list together.
  window::FormControls& c = controls_;
  c.CBConnects = list("CBConnects");
  c.BuConnect = button("BuConnect");
  c.LaMName = label("LaMName");
  c.LaVer = label("LaVer");

  c.LaLength = label("LaLength");
  c.LaWidth = label("LaWidth");
  c.LaForce = label("LaForce");
  c.SBForce = own(std::make_unique<QtScrollBar>(built.Get<ui::ScrollBar>("SBForce")));
  c.CBOffset = list("CBOffset");
  c.CBMedia = list("CBMedia");
  c.CBWeight = list("CBWeight");
  c.CBUnroll = list("CBUnroll");
  c.CBAccel = list("CBAccel");
  c.CBSmooth = list("CBSmooth");
  c.BuUpdate = button("BuUpdate");

  c.EdTestDraw_X = edit("EdTestDraw_X");
  c.EdTestDraw_Y = edit("EdTestDraw_Y");
  c.BuScale1 = button("BuScale1");
  c.EdMeasure_x = edit("EdMeasure_x");
  c.EdMeasure_y = edit("EdMeasure_y");
  c.BuScale2 = button("BuScale2");
  c.LaDOVOV_X_Offset = label("LaDOVOV_X_Offset");
  c.EdDOVOV_X_Offset = edit("EdDOVOV_X_Offset");
  c.LaDOVOV_Y_Offset = label("LaDOVOV_Y_Offset");
  c.EdDOVOV_Y_Offset = edit("EdDOVOV_Y_Offset");
  c.BuDOVOVUpdate = button("BuDOVOVUpdate");

  c.LaSpeed = label("LaSpeed");
  c.LaOffset = label("LaOffset");
  c.LaAccel = label("LaAccel");
  c.LaSmooth = label("LaSmooth");
  c.LaUnroll = label("LaUnroll");
  c.LaMedia = label("LaMedia");
  c.LaWeight = label("LaWeight");
  c.LaXScale = label("LaXScale");
  c.LaYScale = label("LaYScale");
  c.LaCName = label("LaCName");
  c.LaDate = label("LaDate");
  c.LaTime = label("LaTime");
  c.KRSOFFSET_outputevalue = label("KRSOFFSET_outputevalue");

  // The timers are not among the built controls. They come in by reference and their addresses are
  // kept, so they must not move or go away.
  c.Timer1 = own(std::make_unique<QtTimer>(&timer1));
  c.Timer2 = own(std::make_unique<QtTimer>(&timer2));
  c.Timer3 = own(std::make_unique<QtTimer>(&timer3));
}

}  // namespace kolt2::ui
