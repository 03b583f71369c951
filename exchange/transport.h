// The seams between the command exchange and the three transports it can speak over.
//
// Thread contract for every transport below: writes come from the window thread; polls, queue
// counts and reads come from the exchange's reader thread. An implementation must tolerate a
// write on one thread while the other thread polls or reads the same connection.
#pragma once

#include <cstdint>

namespace kolt2 {

// The transport of the current connection. The numeric values are part of the window's state.
enum class ConnectionKind : std::int32_t { SerialPort = 0, VendorUsb = 1, DirectUsb = 2 };

// What the exchange needs of the serial port component.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // True while the port is open.
  virtual bool Enabled() const = 0;
  // Writes count bytes. Returns the bytes written, or -1 when the port is not open.
  virtual std::int32_t Write(const void* buffer, std::uint32_t count) = 0;
  // Bytes waiting in the input queue, or -1 when the port is not open.
  virtual std::int32_t InQueCount() = 0;
  // Reads up to count bytes. Returns the bytes read, or -1 when the port is not open.
  virtual std::int32_t Read(void* buffer, std::uint32_t count) = 0;
};

// Lets any class with the four serial operations (the serial component) serve as SerialPort
// without that component depending on the exchange.
template <typename Comm>
class SerialPortAdapter final : public SerialPort {
 public:
  explicit SerialPortAdapter(Comm& comm) : comm_(comm) {}
  bool Enabled() const override { return comm_.Enabled(); }
  std::int32_t Write(const void* buffer, std::uint32_t count) override {
    return comm_.Write(buffer, count);
  }
  std::int32_t InQueCount() override { return comm_.InQueCount(); }
  std::int32_t Read(void* buffer, std::uint32_t count) override {
    return comm_.Read(buffer, count);
  }

 private:
  Comm& comm_;
};

// The five operations of the maker's USB access library. Handles, counts and results are
// signed 32-bit. Every operation on handle -1, or on a handle it did not hand out, returns a
// negative result and does nothing else.
class VendorUsb {
 public:
  static constexpr std::int32_t kReadCapacity = 128;

  virtual ~VendorUsb() = default;
  // Opens the device at deviceIndex. Returns a handle, or -1 when there is no device there.
  virtual std::int32_t VendorUsbOpen(std::int32_t deviceIndex) = 0;
  // Releases the handle. Callers ignore the result.
  virtual std::int32_t VendorUsbClose(std::int32_t handle) = 0;
  // Sends the bytes of one command. Callers ignore the result.
  virtual std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                                      std::int32_t count) = 0;
  // Zero or more while a reply can be read now; negative otherwise. outValue may be ignored.
  virtual std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) = 0;
  // Hands over at most capacity buffered bytes of one reply and stores their number in *count.
  // Zero or more on success; negative when the read failed (then *count is not used).
  virtual std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer,
                                     std::int32_t capacity, std::int32_t* count) = 0;
};

}  // namespace kolt2
