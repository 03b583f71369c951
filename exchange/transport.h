// The seam between the command exchange and the connection it talks over.
//
// A Transport is one open connection of one kind (a serial port, a device of the vendor USB
// library, a USB printer-class node). It owns what it holds open: destroying it lets go of the
// connection. It states how its replies are framed, writes one command with a bounded wait,
// reads in passes that feed the exchange's line assembler, and drains input nobody awaits.
//
// Threads. The exchange holds one transport (CommandExchange::Attach) and calls it from two
// threads:
//  * the window thread: Write, and Drain while the reader is idle;
//  * the reader thread: ReadPass, from the wake of a query until its reply has been handed on.
// A Write may overlap a ReadPass; an implementation must allow that. Name and ReplyFraming are
// fixed at construction and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/native_handle.h"
#include "exchange/line_assembler.h"

namespace kolt2 {

// How the replies of a transport are framed.
enum class Framing {
  // A carriage return ends a reply line. A line may arrive over several reads, and what follows
  // its carriage return in the same read begins the next line.
  CarriageReturn,
  // One read brings one whole reply, ended by a carriage return or by nothing at all. A device
  // may still split a reply over two transfers; the exchange tells a part from a whole reply by
  // the layout of the reply it awaits.
  ReadPerReply,
};

// What became of one write.
enum class WriteStatus {
  Written,       // every byte was taken
  Short,         // cut short: `written` bytes were taken and the rest was not
  Failed,        // nothing was taken; `error` says why
  NotConnected,  // no open connection (nothing attached, or the serial port is closed):
                 // nothing was written
};

// Why a write failed or was cut short, mapped once where the system's code is known.
enum class WriteError {
  None,
  TimedOut,  // the device took nothing more within the write bound
  Gone,      // the device is no longer there (unplugged)
  Io,        // the device or its driver reported an input/output error
  Other,     // any other failure, or one the library does not explain
};

struct WriteResult {
  WriteStatus status = WriteStatus::NotConnected;
  std::size_t written = 0;  // bytes the device took
  WriteError error = WriteError::None;

  bool operator==(const WriteResult&) const = default;

  // The result of a write of `count` bytes of which `written` were taken before it ended for
  // `error` (None when it did not end early): Written when all were taken (so also for an empty
  // write), Short when some were, Failed when none were.
  static WriteResult Of(std::size_t count, std::size_t written, WriteError error);
  static WriteResult NoConnection() { return {}; }
};

// The wait at the start of a reader pass, which the exchange provides.
class PassWait {
 public:
  enum class Woken {
    Elapsed,    // the pass interval is over
    Readable,   // the waitable given is ready: input (or an error) waits for the next read
    Cancelled,  // the exchange needs the reader elsewhere: end the pass without reading
  };
  // Waits out the pass interval the exchange has chosen; returns early when `readable` (none by
  // default) is ready, or when the exchange cancels the pass.
  virtual Woken Wait(Waitable readable = {}) = 0;

 protected:
  ~PassWait() = default;
};

enum class PassResult {
  Nothing,  // no bytes this pass: none had arrived, the wait was cancelled, or a read came back
            // empty (a zero-length transfer)
  Bytes,    // bytes were fed to the line assembler
  Failed,   // the read failed: the reply ends with what has come so far
};

// What a drain threw away.
struct Drained {
  std::size_t reads = 0;        // reads that brought bytes
  bool carriageReturn = false;  // one of those bytes was a carriage return
};

class Transport {
 public:
  virtual ~Transport() = default;

  // How the connection is named to the user: the device path ("/dev/ttyUSB0", "/dev/usb/lp0")
  // or the vendor entry ("ORV USB0"). Empty for no connection.
  virtual const std::string& Name() const = 0;
  virtual Framing ReplyFraming() const = 0;

  // Window thread. Sends the bytes of one command in one write. Returns within the transport's
  // own bound, whether or not the device takes them.
  virtual WriteResult Write(std::span<const std::uint8_t> bytes) = 0;

  // Reader thread. One pass: wait.Wait(), then, unless it was cancelled, at most one read of
  // what has arrived, never more than line.Room() bytes, fed to line.
  virtual PassResult ReadPass(LineAssembler& line, PassWait& wait) = 0;

  // Window thread, while the reader is idle. Reads and throws away the input that is waiting now,
  // without waiting for more; bounded, so a device that floods cannot hold the caller.
  virtual Drained Drain() = 0;
};

}  // namespace kolt2
