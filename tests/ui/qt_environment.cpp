// One QApplication for the whole test program, on the offscreen platform unless the caller
// chose another.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "kolt2_ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// gtest_main runs the tests; registering here keeps the application alive around all of them.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// Qt is not built with ThreadSanitizer, and its locks are futex-based, so the sanitizer sees
// neither Qt's memory accesses nor its synchronisation, only the calls Qt makes into intercepted
// functions (malloc, memmove, operator new). Those show up as races between Qt's own pooled
// raster threads. GLib, which Qt's event dispatcher and worker threads use, is in the same
// position. Ignoring what these libraries call through the interceptors leaves our code fully
// checked.
// Read by ThreadSanitizer at start-up, on top of any suppressions file named in TSAN_OPTIONS;
// ignored in other builds.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n"
         "called_from_lib:libQt6Widgets.so\n"
         "called_from_lib:libglib-2.0.so\n";
}
