// Serves a simulated cutter on a pseudo-terminal. The tool opens the slave side, either as a
// serial port (with termios) or as the stand-in for a USB printer device file (plain read and
// write with poll()); a thread of this class reads what the tool writes from the master side,
// feeds the Machine, and writes the replies back, each reply with its line end in one write
// unless a fault says otherwise.
//
// Linux only, as is the kolt2-sim program beside it: the simulator's whole OS side. The machine,
// its faults and the vendor USB devices are portable and know nothing of ptys.
//
// Thread contract: construct, query and stop from any one thread; SetFault, SetLineEnd, HangUp
// and IsHungUp may be called from any thread while the server runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "common/os/unique_fd.h"
#include "sim/faults.h"
#include "sim/machine.h"

namespace kolt2::sim {

struct PtyServerOptions {
  LineEnd line_end = LineEnd::Cr;
  FaultTimings timings;
};

class PtyServer {
 public:
  // Replies waiting to be written are held up to this many bytes; later replies are dropped
  // while a tool that does not read lets the queue fill up.
  static constexpr std::size_t kMaxPendingBytes = std::size_t{8} << 20;

  // Opens the pty pair in raw mode (so "\r" reaches the tool as "\r") and starts serving
  // `machine`, which must outlive the server. Throws std::system_error when the pair or the
  // thread cannot be created.
  explicit PtyServer(Machine& machine, PtyServerOptions options = {});
  // Stops the server (see Stop).
  ~PtyServer();

  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // The path of the slave side, for example "/dev/pts/7".
  const std::string& SlavePath() const { return slave_path_; }

  // Makes `link` a symbolic link to the slave. An existing symbolic link there is replaced;
  // any other existing file is left alone and std::filesystem::filesystem_error is thrown.
  // Stop removes the link again if it still points to this slave.
  void PublishLink(const std::filesystem::path& link);

  void SetFault(Fault fault, int replies = ReplyShaper::kEveryReply, int after = 0) {
    shaper_.SetFault(fault, replies, after);
  }
  void SetLineEnd(LineEnd line_end) { shaper_.SetLineEnd(line_end); }

  // Closes the master side at once, as if the cutter were unplugged: the tool's reads on the
  // slave then end (EOF or EIO) and its poll() reports POLLHUP, and the slave path is gone, so
  // that opening it (or a link to it) again fails with ENOENT, as for an unplugged device.
  // Returns once the line is down. Later calls do nothing.
  //
  // The pty's number stays taken until the server is destroyed, also once the tool has closed
  // its descriptors: the kernel would otherwise give it to the next pty that anyone opens, and a
  // tool that reconnects or probes through the old path would talk to another process's pty.
  void HangUp();
  // True once the line is down, by HangUp or by a HangUp fault.
  bool IsHungUp() const { return hung_up_.load(std::memory_order_acquire); }

  // Ends the serving thread (no wait longer than the thread takes to notice), takes the line
  // down as HangUp does and removes the published link. The number stays taken until the server
  // is destroyed, as after HangUp. Later calls do nothing.
  void Stop();

 private:
  void Serve();
  void CloseLine();
  void Wake();

  Machine& machine_;
  ReplyShaper shaper_;
  UniqueFd master_;
  // Held open so that the master never sees a hang-up while the tool has the slave closed,
  // which would make poll() on the master return at once for ever; and, once the line is down,
  // so that the pty's number cannot go to another pty while this server lives (see HangUp).
  // Closed only by the destructor.
  UniqueFd own_slave_;
  UniqueFd wake_;  // eventfd that interrupts the serving thread's poll()
  std::string slave_path_;
  std::filesystem::path link_;

  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> hang_up_requested_{false};
  std::atomic<bool> hung_up_{false};
  std::mutex hang_up_mutex_;
  std::condition_variable hang_up_done_;
  bool line_down_ = false;  // guarded by hang_up_mutex_; the master closed
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace kolt2::sim
