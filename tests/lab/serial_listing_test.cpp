// The serial port list against the guest's real 8250 driver, which reserves eight ports of which
// only some have a UART behind them: the 16550s are listed and the placeholders are not, for
// root and for users who may not open the ports, and a port that another process or the lister
// itself holds exclusively is listed all the same. Listing opens none of the ports.
//
// KOLT2_LAB_TOOL_DEVICE is the 16550 a user would connect on (/dev/ttyS1). The users are made
// the way Debian's udev leaves the ports: owned by group dialout, mode 0660.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/os/eintr.h"
#include "common/os/unique_fd.h"
#include "connections/os/sysfs_devices.h"
#include "serial/comm.h"
#include "tests/connections/os/open_watch.h"
#include "tests/lab/lab_environment.h"

namespace kolt2 {
namespace {

using Ports = std::vector<std::string>;

// The ports as the kernel accounts for them, read independently of the code under test: the
// 8250 ports /proc/tty/driver/serial reports with and without a UART, and the USB adapters.
struct KernelAccount {
  Ports withUart;      // in natural order, adapters included: what the list must show
  Ports placeholders;  // "uart:unknown": reserved by the driver, no hardware
};

KernelAccount ReadKernelAccount() {
  KernelAccount account;
  std::ifstream serial("/proc/tty/driver/serial");
  EXPECT_TRUE(serial.is_open()) << "cannot read /proc/tty/driver/serial";
  for (std::string line; std::getline(serial, line);) {
    // "1: uart:16550A port:000002F8 irq:3 ..." or "3: uart:unknown port:000002E8 irq:3"
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || line.find("uart:") == std::string::npos) continue;
    const std::string port = "/dev/ttyS" + line.substr(0, colon);
    (line.find("uart:unknown") != std::string::npos ? account.placeholders : account.withUart)
        .push_back(port);
  }
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyUSB", 0) == 0) account.withUart.push_back("/dev/" + name);
  }
  std::sort(account.withUart.begin(), account.withUart.end(), os::NaturalLess);
  return account;
}

// Every serial device node of the guest.
Ports SerialNodes() {
  Ports nodes;
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0)
      nodes.push_back(entry.path().string());
  }
  return nodes;
}

std::string Joined(const Ports& ports) {
  std::string text;
  for (const std::string& port : ports) text += port + " ";
  return text;
}

struct Identity {
  const char* name;
  uid_t uid;
  std::vector<gid_t> groups;  // the first is the primary group; empty: stay root
};

// What a lister found, in a process of its own under another identity.
struct Listing {
  int openError = 0;  // errno of a plain open of the tool's port (0: it opened)
  Ports ports;
};

enum class Holder { Nobody, AnotherProcess, TheLister };

class LabSerialListing : public ::testing::Test {
 protected:
  LabSerialListing() : toolPort_(lab::Env("KOLT2_LAB_TOOL_DEVICE")) {
    const group* dialout = ::getgrnam("dialout");
    EXPECT_NE(dialout, nullptr) << "no group dialout";
    dialout_ = dialout != nullptr ? dialout->gr_gid : 20;
    // As Debian's udev leaves them; put back afterwards for the other scenarios.
    for (const std::string& node : SerialNodes()) {
      struct stat st {};
      if (::stat(node.c_str(), &st) != 0) continue;
      saved_.push_back({node, st.st_uid, st.st_gid, st.st_mode & 07777});
      EXPECT_EQ(::chown(node.c_str(), 0, dialout_), 0) << node;
      EXPECT_EQ(::chmod(node.c_str(), 0660), 0) << node;
    }
  }

  ~LabSerialListing() override {
    for (const Saved& s : saved_) {
      static_cast<void>(::chown(s.node.c_str(), s.uid, s.gid));
      static_cast<void>(::chmod(s.node.c_str(), s.mode));
    }
  }

  // Forks, takes on the identity, holds the tool's port through the serial component when
  // asked, tries a plain open of it, then lists. Bounded: a child that does not answer within
  // 10 s is killed and fails the test.
  std::optional<Listing> ListAs(const Identity& who, bool holdToolPort) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
      readEnd.reset();
      _exit(RunLister(who, holdToolPort, writeEnd.get()));
    }
    writeEnd.reset();

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{readEnd.get(), POLLIN, 0};
      if (left.count() <= 0 ||
          RetryOnEintr([&] { return ::poll(&p, 1, static_cast<int>(left.count())); }) <= 0) {
        ::kill(child, SIGKILL);
        break;
      }
      char buffer[512];
      const ssize_t n = RetryOnEintr([&] { return ::read(readEnd.get(), buffer, sizeof buffer); });
      if (n <= 0) break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    RetryOnEintr([&] { return ::waitpid(child, &status, 0); });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the lister as " << who.name << " failed: " << output;
      return std::nullopt;
    }
    Listing listing;
    std::istringstream lines(output);
    lines >> listing.openError;
    for (std::string port; lines >> port;) listing.ports.push_back(port);
    return listing;
  }

  const std::string toolPort_;
  gid_t dialout_ = 0;

 private:
  // In the child: only async-signal-safe calls until the identity is taken; the test process
  // has no other threads, so the rest is safe as well.
  int RunLister(const Identity& who, bool holdToolPort, int out) {
    auto say = [out](const std::string& text) {
      return ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    if (!who.groups.empty()) {
      std::vector<gid_t> supplementary(who.groups.begin() + 1, who.groups.end());
      if (::setgroups(supplementary.size(), supplementary.data()) != 0 ||
          ::setgid(who.groups.front()) != 0 || ::setuid(who.uid) != 0) {
        say(std::string("cannot take the identity: ") + std::strerror(errno));
        return 3;
      }
    }
    try {
      TComm comm;
      if (holdToolPort) {
        comm.SetDeviceName(toolPort_);
        comm.Open();
      }
      UniqueFd plain(::open(toolPort_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      const int openError = plain ? 0 : errno;
      plain.reset();
      const Ports ports = os::SysfsDevices("/").SerialPorts();
      comm.Close();
      return say(std::to_string(openError) + "\n" + Joined(ports)) ? 0 : 4;
    } catch (const std::exception& error) {
      say(error.what());
      return 5;
    }
  }

  struct Saved {
    std::string node;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  std::vector<Saved> saved_;
};

TEST_F(LabSerialListing, EveryUartIsListedWhoeverListsAndWhoeverHoldsThePort) {
  const KernelAccount kernel = ReadKernelAccount();
  // Without both kinds of port the comparison below would prove little.
  ASSERT_NE(std::find(kernel.withUart.begin(), kernel.withUart.end(), toolPort_),
            kernel.withUart.end())
      << toolPort_ << " has no UART: " << Joined(kernel.withUart);
  ASSERT_FALSE(kernel.placeholders.empty()) << "the driver reserved no port without a UART";
  // For the log: which driver owns which port, and the type sysfs reports.
  for (const os::TtyNode& tty : os::SysfsDevices("/").TtysWithDevice()) {
    std::cout << tty.devicePath << " driver " << tty.driver << " type "
              << (tty.type == os::SerialPortType::Uart      ? "UART"
                  : tty.type == os::SerialPortType::Unknown ? "unknown"
                                                            : "not reported")
              << "\n";
  }

  const uid_t nobody = 65534;
  struct Case {
    Identity who;
    Holder holder;
    int openError;  // what a plain open of the tool's port meets, which the list must not mind
  };
  const Case cases[] = {
      {{"root", 0, {}}, Holder::Nobody, 0},
      {{"a user outside dialout", nobody, {nobody}}, Holder::Nobody, EACCES},
      {{"a user in dialout", nobody, {nobody, dialout_}}, Holder::Nobody, 0},
      {{"a user in dialout", nobody, {nobody, dialout_}}, Holder::AnotherProcess, EBUSY},
      {{"a user in dialout", nobody, {nobody, dialout_}}, Holder::TheLister, EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who.name) + ", port held by " +
                 (c.holder == Holder::Nobody           ? "nobody"
                  : c.holder == Holder::AnotherProcess ? "another process"
                                                       : "the lister"));
    // Another program's connection, through the same component and its exclusive open.
    TComm other;
    if (c.holder == Holder::AnotherProcess) {
      other.SetDeviceName(toolPort_);
      other.Open();
      ASSERT_TRUE(other.Enabled());
    }
    const std::optional<Listing> listing = ListAs(c.who, c.holder == Holder::TheLister);
    other.Close();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->openError, c.openError) << std::strerror(listing->openError);
    EXPECT_EQ(listing->ports, kernel.withUart);
    for (const std::string& placeholder : kernel.placeholders)
      EXPECT_EQ(std::count(listing->ports.begin(), listing->ports.end(), placeholder), 0)
          << placeholder;
  }
}

// Opening a port, even for a moment, raises DTR and RTS on whatever hangs on it.
TEST_F(LabSerialListing, ListingOpensNoPort) {
  const Ports nodes = SerialNodes();
  ASSERT_FALSE(nodes.empty());
  test::OpenWatch watch(nodes);
  ASSERT_EQ(watch.Opens(), 0);

  EXPECT_EQ(os::SysfsDevices("/").SerialPorts(), ReadKernelAccount().withUart);
  EXPECT_EQ(watch.Opens(), 0);

  // The watch sees the opens of real ports.
  UniqueFd held(::open(toolPort_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(held);
  EXPECT_EQ(watch.Opens(), 1);
}

}  // namespace
}  // namespace kolt2
