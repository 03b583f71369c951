// What kolt2ctl takes from a reading is what the window's status display shows: here, the force
// range and the media list, which follow the model only once its identity is in.
#include <gtest/gtest.h>

#include <algorithm>

#include "ctl/errors.h"
#include "ctl/machine_values.h"
#include "ctl/settings_plan.h"

namespace kolt2::ctl {
namespace {

TEST(ShownValues, ForceRangeAndMediaListAreTheWindowsForThisReading) {
  struct Row {
    const char* model;
    std::int32_t identityReceived;
    int forceMaximum;
    bool mediaSelectable;
  };
  const Row rows[] = {
      {"Orca 60", 1, 400, true},
      {"Marten 24", 1, 250, false},
      {"Tovel QV 30", 1, 250, false},
      {"marten 24", 1, 400, true},  // letter case counts
      // No identity received: the window keeps its start's range and list.
      {"Marten 24 QV", 0, 400, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.model) + (row.identityReceived ? "" : ", no identity"));
    MachineStatus status;
    status.ModelName = row.model;
    status.IdentityReceived = row.identityReceived;
    status.BladeForce = 300;
    const ShownValues shown = ShowValues(status, false);
    EXPECT_EQ(shown.forceMaximum, row.forceMaximum);
    EXPECT_EQ(shown.mediaSelectable, row.mediaSelectable);
    EXPECT_EQ(SelectionOf(shown).forcePosition, std::min(300, row.forceMaximum));

    EXPECT_NO_THROW(CheckForModel({Setting::Force, row.forceMaximum}, shown));
    EXPECT_THROW(CheckForModel({Setting::Force, row.forceMaximum + 1}, shown), UsageError);
    if (row.mediaSelectable) {
      EXPECT_NO_THROW(CheckForModel({Setting::Media, 1}, shown));
    } else {
      EXPECT_THROW(CheckForModel({Setting::Media, 1}, shown), UsageError);
    }
  }
}

}  // namespace
}  // namespace kolt2::ctl
