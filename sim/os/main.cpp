// kolt2-sim: serves one simulated cutter on a pseudo-terminal until SIGINT, SIGTERM or SIGHUP.
// The first line on stdout is the slave path; scripts wait for it before they start the tool.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/os/pty_server.h"

namespace {

// Turns the command line into Options, sets up one Machine from them and puts a PtyServer in front
// of it. main then sleeps in sigwait while the server's thread does the work. The order of setup
// matters: signals are blocked before the server exists, and observer, fault and link are in place
// before the slave path is printed. The exit status is 0 after a stop signal, 1 after an exception
// and 2 when no options come back.
constexpr const char* kUsage =
    "usage: kolt2-sim [--model NAME] [--link PATH] [--crlf | --no-line-end] [--fault "
    "NAME[:COUNT]]\n"
    "                 [--verbose]\n"
    "  --model NAME         model name in the identity reply (default \"Marten 24 QV\")\n"
    "  --link PATH          also publish the pty slave as a symbolic link at PATH\n"
    "  --crlf               end reply lines with \"\\r\\n\" instead of \"\\r\"\n"
    "  --no-line-end        end reply lines with nothing, as some USB devices do\n"
    "  --fault NAME[:COUNT] deliver the first COUNT replies (default: all) with a fault:\n"
    "                       silent, garbage, split, drip, hangup, long-line, zero-byte, flood,\n"
    "                       zero-length\n"
    "  --verbose            print every command received on stderr\n"
    "Prints the slave path on stdout and serves until SIGINT, SIGTERM or SIGHUP.\n";

struct Options {
  // Taken from Identity so that it follows the simulator's default; kUsage spells the same name
  // out and has to be changed along with it.
  std::string model = kolt2::sim::Identity{}.model;
  std::string link;
  kolt2::sim::LineEnd line_end = kolt2::sim::LineEnd::Cr;
  kolt2::sim::Fault fault = kolt2::sim::Fault::None;
  int fault_replies = kolt2::sim::ReplyShaper::kEveryReply;
  bool verbose = false;
};

// Splits at the first colon: "split:3" gives the fault "split" for 3 replies, while plain "split"
// leaves fault_replies at kEveryReply. On false, options may already hold the new fault, so the
// caller must discard it.
bool ParseFault(std::string_view text, Options* options) {
  const std::size_t colon = text.find(':');
  const auto fault = kolt2::sim::FaultFromName(text.substr(0, colon));
  if (!fault) return false;
  options->fault = *fault;
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    int count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // Refuses an empty count, one too big for int, trailing characters as in "3x", and anything
    // below 1.
    if (error != std::errc{} || end != digits.data() + digits.size() || count < 1) return false;
    options->fault_replies = count;
  }
  return true;
}

// Returns the options, or nothing after printing why the command line was refused.
std::optional<Options> ParseCommandLine(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but comes last matches no branch below and ends up as a bad
    // argument.
    const bool has_value = i + 1 < argc;
    if (arg == "--model" && has_value) {
      options.model = argv[++i];
    } else if (arg == "--link" && has_value) {
      options.link = argv[++i];
    } else if (arg == "--crlf") {
      options.line_end = kolt2::sim::LineEnd::CrLf;
    } else if (arg == "--no-line-end") {
      options.line_end = kolt2::sim::LineEnd::None;
    } else if (arg == "--fault" && has_value) {
      if (!ParseFault(argv[++i], &options)) {
        std::cerr << "kolt2-sim: unknown fault '" << argv[i] << "'\n" << kUsage;
        return std::nullopt;
      }
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      // "--help" also lands here: it prints the usage without the error line and still returns
      // nothing.
      std::cerr << (arg == "--help" ? "" : "kolt2-sim: bad argument '" + std::string(arg) + "'\n")
                << kUsage;
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseCommandLine(argc, argv);
  if (!options) return 2;

  // Block the stop signals before the serving thread starts, so that it inherits the mask and
  // the signals are taken only by sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);  // a closed terminal also stops it, link removed
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    // Declared before server, so it is destroyed after it.
    kolt2::sim::Machine machine;
    machine.SetModel(options->model);
    if (options->verbose) {
      // Installed before the server exists, so that no early command goes unprinted.
      machine.SetCommandObserver([](const std::string& command) {
        std::cerr << "kolt2-sim: " << kolt2::sim::Printable(command) << std::endl;
      });
    }
    kolt2::sim::PtyServerOptions server_options;
    server_options.line_end = options->line_end;
    kolt2::sim::PtyServer server(machine, server_options);
    server.SetFault(options->fault, options->fault_replies);
    if (!options->link.empty()) server.PublishLink(options->link);

    // std::endl flushes; a script reading through a pipe could otherwise wait forever, as main
    // blocks next.
    std::cout << server.SlavePath() << std::endl;

    int signal = 0;
    // A stop signal that arrived during setup is still pending and ends the wait at once.
    sigwait(&stop_signals, &signal);
    server.Stop();
  } catch (const std::exception& error) {
    std::cerr << "kolt2-sim: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
