// kolt2ctl: the tuning tool from the command line. See kolt2ctl.1.
#include <iostream>
#include <string>
#include <vector>

#include "ctl/kolt2ctl.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kolt2::ctl::Run(args, std::cin, std::cout, std::cerr, kolt2::ctl::Environment{});
}
