// kolt2ctl on Windows. See kolt2ctl.1. The arguments come as UTF-16 (wmain, linked with
// -municode) and go on as UTF-8, so a path or a port in any language arrives whole. Standard
// input and output are binary, so that what kolt2ctl writes is the same bytes as on Linux (lines
// end in "\n", a backup on standard output is the file's text); a console shows them as UTF-8
// for as long as kolt2ctl runs.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ctl/kolt2ctl.h"
#include "ctl/os/wide_text_win32.h"

namespace {

// The console's output code page set to UTF-8 while the object lives, when there is a console.
class Utf8Console {
 public:
  Utf8Console() : saved_(::GetConsoleOutputCP()) {
    if (saved_ != 0 && saved_ != CP_UTF8) changed_ = ::SetConsoleOutputCP(CP_UTF8) != 0;
  }
  ~Utf8Console() {
    if (changed_) ::SetConsoleOutputCP(saved_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT saved_;
  bool changed_ = false;
};

}  // namespace

// The C runtime's entry point for -municode, called with the arguments as UTF-16.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  std::ios::sync_with_stdio(false);
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  const Utf8Console console;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(kolt2::ctl_os::ToUtf8(argv[i]));
  const int status =
      kolt2::ctl::Run(args, std::cin, std::cout, std::cerr, kolt2::ctl::Environment{});
  std::cout.flush();
  std::cerr.flush();
  return status;
}
