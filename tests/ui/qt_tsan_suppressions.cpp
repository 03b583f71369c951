// Linked into every program that runs Qt widgets under test: the test programs, the window's wire
// log program and the soak.
//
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
