// Start-up and run of the window thread, apart from main() so that it can be tested.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "ui/qt/controls.h"

namespace kolt2::ui {

// Creates the window, shows it and runs the Qt event loop until the last window closes; returns
// the loop's exit code. An error that escapes creating the window or the loop is shown with
// present (as an error) and the run ends with 1. A QApplication must exist; window thread only.
int RunMainWindow(const std::function<std::unique_ptr<QWidget>()>& create,
                  const MessagePresenter& present);

}  // namespace kolt2::ui
