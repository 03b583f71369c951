// Serves a simulated cutter on a named pipe, as the stand-in for a USB printer-class device on
// Windows: the tool opens the pipe's name as it opens a printer-class interface (CreateFileA,
// overlapped) and reads and writes it through its printer port. The pipe is message-mode, so each
// write of the tool is one message and each chunk of a reply goes out as one message, as a USB
// device sends one transfer; a client in message-read mode then reads one reply per read, and a
// ZeroLength fault is a real zero-length message.
//
// Clients are served one at a time, in the order they connected. Opening the name always
// succeeds, as opening a printer-class interface twice does: a client that connects while another
// is served waits, its commands kept in the pipe, until the one before has closed its handles
// (duplicates included); replies not yet delivered to a client that has gone are dropped.
//
// Windows only, beside the Linux pty server (pty_server.h); the machine and its faults are the
// portable ones.
//
// Thread contract: construct, query and stop from any one thread; SetFault, SetLineEnd, HangUp
// and IsHungUp may be called from any thread while the server runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/faults.h"
#include "sim/machine.h"

namespace kolt2::sim {

struct PipeServerOptions {
  LineEnd line_end = LineEnd::Cr;
  FaultTimings timings;
};

class PipeServer {
 public:
  // Replies waiting to be written are held up to this many bytes; later replies are dropped while
  // a tool that does not read lets the queue fill up.
  static constexpr std::size_t kMaxPendingBytes = std::size_t{8} << 20;

  // Creates a pipe of a name of its own and starts serving `machine`, which must outlive the
  // server. Throws std::system_error when the pipe or the thread cannot be created.
  explicit PipeServer(Machine& machine, PipeServerOptions options = {});
  // Stops the server (see Stop).
  ~PipeServer();

  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // The name a client opens, "\\.\pipe\kolt2-sim-<process>-<n>".
  const std::string& PipePath() const { return path_; }

  void SetFault(Fault fault, int replies = ReplyShaper::kEveryReply, int after = 0) {
    shaper_.SetFault(fault, replies, after);
  }
  void SetLineEnd(LineEnd line_end) { shaper_.SetLineEnd(line_end); }

  // Closes the pipe at once, as if the cutter were unplugged: the client's reads and writes then
  // fail (ERROR_BROKEN_PIPE, ERROR_NO_DATA), and the name is gone, so that opening it again fails
  // with ERROR_FILE_NOT_FOUND, as for an unplugged device. Returns once the line is down. Later
  // calls do nothing.
  void HangUp();
  // True once the line is down, by HangUp or by a HangUp fault.
  bool IsHungUp() const { return hung_up_.load(std::memory_order_acquire); }

  // Ends the serving thread and takes the line down as HangUp does. Later calls do nothing.
  void Stop();

 private:
  struct Line;
  void Serve();
  void CloseLine();

  Machine& machine_;
  ReplyShaper shaper_;
  std::string path_;
  std::unique_ptr<Line> line_;

  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> hang_up_requested_{false};
  std::atomic<bool> hung_up_{false};
  std::mutex hang_up_mutex_;
  std::condition_variable hang_up_done_;
  bool line_down_ = false;  // guarded by hang_up_mutex_: the pipe is closed
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace kolt2::sim
