// journey_sim: the simulated cutter that the journeys drive the real window against. Serves one
// machine on a pseudo-terminal, prints the slave path on stdout once it serves, and appends each
// command the machine receives to a log file as it arrives, one line per command in printable
// form ("\x1B.R1:"), flushed, so that a journey can read what the window sent while it runs.
// Serves until SIGINT, SIGTERM or SIGHUP.
//
//   journey_sim --log FILE [--model NAME] [--mark X,Y]
//     --mark X,Y  the registration-mark offsets the machine starts with, in plotter units
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/machine.h"
#include "sim/os/pty_server.h"

namespace {

constexpr const char* kUsage = "usage: journey_sim --log FILE [--model NAME] [--mark X,Y]\n";

struct Options {
  std::string log;
  std::string model = kolt2::sim::Identity{}.model;
  double mark_x = 0;
  double mark_y = 0;
};

bool ParseNumber(std::string_view text, double* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc{} && end == text.data() + text.size();
}

bool ParseMark(std::string_view text, Options* options) {
  const std::size_t comma = text.find(',');
  return comma != std::string_view::npos && ParseNumber(text.substr(0, comma), &options->mark_x) &&
         ParseNumber(text.substr(comma + 1), &options->mark_y);
}

std::optional<Options> ParseCommandLine(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--log") {
      options.log = value;
    } else if (arg == "--model") {
      options.model = value;
    } else if (arg == "--mark") {
      if (!ParseMark(value, &options)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || options.log.empty()) return std::nullopt;
  return options;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseCommandLine(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Blocked before the serving thread starts, so that only sigwait below takes them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::unique_ptr<std::FILE, FileCloser> log(std::fopen(options->log.c_str(), "w"));
  if (!log) {
    std::perror(options->log.c_str());
    return 1;
  }
  try {
    kolt2::sim::MachineState state;
    state.identity.model = options->model;
    state.mark_x = options->mark_x;
    state.mark_y = options->mark_y;
    kolt2::sim::Machine machine(state);
    // Runs on the serving thread only, one command at a time.
    machine.SetCommandObserver([file = log.get()](const std::string& command) {
      const std::string line = kolt2::sim::Printable(command) + "\n";
      std::fwrite(line.data(), 1, line.size(), file);
      std::fflush(file);
    });
    kolt2::sim::PtyServer server(machine);
    std::cout << server.SlavePath() << std::endl;

    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.Stop();
  } catch (const std::exception& error) {
    std::cerr << "journey_sim: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
