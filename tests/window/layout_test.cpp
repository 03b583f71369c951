// The layout table's own consistency: what every toolkit back-end relies on when it builds the
// window from it, checked without any toolkit. How the built window looks is the window tests'.
#include "window/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kolt2::window {
namespace {

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::Label && kind != ControlKind::Page;
}

TEST(MainFormLayoutTest, EveryControlHangsOffTheWindowOrAnEarlierContainerAndIsShapedForItsKind) {
  const FormLayout& layout = MainFormLayout();
  std::set<std::string_view> names;
  std::set<std::string_view> pages;
  std::set<std::string_view> pageControls;
  for (const ControlRow& row : layout.controls) {
    SCOPED_TRACE(std::string(row.name.empty() ? row.caption : row.name));
    if (!row.name.empty()) {
      EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
    }
    switch (row.kind) {
      case ControlKind::Page:
        EXPECT_TRUE(pageControls.contains(row.parent));
        EXPECT_FALSE(row.name.empty());
        pages.insert(row.name);
        break;
      case ControlKind::PageControl:
        pageControls.insert(row.name);
        [[fallthrough]];
      default:
        EXPECT_TRUE(row.parent == layout.name || pages.contains(row.parent));
    }
    // Labels and pages take their size from their text and their page control; every other
    // control must have one, or a back-end would build it invisibly small.
    const bool sized = row.width > 0 && row.height > 0;
    const bool sizeless = row.width == 0 && row.height == 0;
    EXPECT_TRUE(TakesFocus(row.kind) ? sized : sizeless);
    if (!row.items.empty()) {
      EXPECT_EQ(row.kind, ControlKind::DropDownList);
    }
    if (row.kind == ControlKind::ScrollBar || row.kind == ControlKind::UpDown) {
      EXPECT_LT(row.minimum, row.maximum);
      EXPECT_TRUE(row.minimum <= row.position && row.position <= row.maximum);
    }
    if (TakesFocus(row.kind) || row.kind == ControlKind::Page) {
      EXPECT_FALSE(row.name.empty());
    }
  }
}

TEST(MainFormLayoutTest, TabOrderReachesEveryControlThatTakesFocusExactlyOnce) {
  std::vector<int> orders;
  for (const ControlRow& row : MainFormLayout().controls) {
    SCOPED_TRACE(std::string(row.name.empty() ? row.caption : row.name));
    if (TakesFocus(row.kind)) {
      EXPECT_GE(row.tabOrder, 0);
      orders.push_back(row.tabOrder);
    } else {
      EXPECT_EQ(row.tabOrder, -1);
    }
  }
  std::sort(orders.begin(), orders.end());
  for (std::size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(orders[i], static_cast<int>(i));
}

TEST(MainFormLayoutTest, NoTwoSizedControlsOnOneParentOverlapButTheListUnderConnect) {
  const FormLayout& layout = MainFormLayout();
  // The list's right edge runs one pixel under "Connect", which is drawn over it.
  const std::set<std::pair<std::string_view, std::string_view>> meant = {
      {"CBConnects", "BuConnect"}};
  std::vector<const ControlRow*> sized;
  for (const ControlRow& row : layout.controls)
    if (row.width > 0) sized.push_back(&row);
  for (std::size_t i = 0; i < sized.size(); ++i) {
    for (std::size_t j = i + 1; j < sized.size(); ++j) {
      const ControlRow& a = *sized[i];
      const ControlRow& b = *sized[j];
      if (a.parent != b.parent) continue;
      const bool overlap = a.left < b.left + b.width && b.left < a.left + a.width &&
                           a.top < b.top + b.height && b.top < a.top + a.height;
      EXPECT_EQ(overlap, meant.contains({a.name, b.name})) << a.name << " and " << b.name;
    }
  }
}

// What a back-end binds: every member of FormControls through exactly one row, named as the
// member, so that a control added to the table with its member reaches the handlers in every
// back-end.
TEST(MainFormLayoutTest, EachMemberOfTheControlsIsBoundByOneNamedRow) {
  const FormLayout& layout = MainFormLayout();
  std::vector<ControlMember> bound;
  const auto add = [&](std::string_view name, const ControlMember& member) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(std::count(bound.begin(), bound.end(), member), 0) << "bound twice";
    bound.push_back(member);
  };
  for (const ControlRow& row : layout.controls)
    if (!std::holds_alternative<std::monostate>(row.member)) add(row.name, row.member);
  for (const TimerRow& timer : layout.timers) add(timer.name, timer.member);
  // FormControls holds nothing but one pointer per control.
  EXPECT_EQ(bound.size() * sizeof(Control*), sizeof(FormControls));
}

}  // namespace
}  // namespace kolt2::window
