// Both pages of the window side by side in one picture, for the README's screenshot and the
// demo's unattended run. Leaves the "Setting" page shown. Window thread only.
#pragma once

#include <QPixmap>

namespace kolt2 {

namespace ui {
class MainWindow;
}

QPixmap GrabBothPages(ui::MainWindow& form);

}  // namespace kolt2
