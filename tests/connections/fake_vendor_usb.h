// Vendor USB libraries for tests: one with scripted devices that logs every call, and two in front
// of another that does the work: one that tells why devices did not open, and one whose writes
// return what a test chooses.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connections/vendor_access.h"
#include "connections/vendor_usb.h"

namespace kolt2::test {

// The vendor USB library with devices at chosen indexes. Handles are 100 + index. Every call is
// logged, in order, into the log it is given.
class FakeVendorUsb : public VendorUsb {
 public:
  FakeVendorUsb(std::set<std::int32_t> present, std::vector<std::string>& log)
      : devices(std::move(present)), log_(log) {}

  std::set<std::int32_t> devices;

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override;
  std::int32_t VendorUsbClose(std::int32_t handle) override;
  std::int32_t VendorUsbWrite(std::int32_t, const std::uint8_t*, std::int32_t) override {
    return -1;
  }
  std::int32_t VendorUsbPoll(std::int32_t, std::int32_t*) override { return -1; }
  std::int32_t VendorUsbRead(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t*) override {
    return -1;
  }

 private:
  std::vector<std::string>& log_;
};

// A vendor library that tells why devices did not open (VendorUsbAccess), in front of another
// one that does the work. An open of an index in refusedOpens gives -1 without reaching the
// inner library, and OpenRefusal reports the entry; a Claim of a handle opened at an index in
// refusedClaims is refused with that entry. With `unavailable` set, the library reaches nothing:
// every open gives -1 without reaching the inner library, and Unavailable reports the text.
// Everything else is passed on. Configure before use; the members may then be called from any
// thread.
class RefusingVendorUsb final : public VendorUsb, public VendorUsbAccess {
 public:
  explicit RefusingVendorUsb(VendorUsb& inner) : inner_(inner) {}

  std::map<std::int32_t, VendorRefusal> refusedOpens;
  std::map<std::int32_t, VendorRefusal> refusedClaims;
  std::optional<std::string> unavailable;

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override;
  std::int32_t VendorUsbClose(std::int32_t handle) override;
  std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                              std::int32_t count) override {
    return inner_.VendorUsbWrite(handle, bytes, count);
  }
  std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) override {
    return inner_.VendorUsbPoll(handle, outValue);
  }
  std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                             std::int32_t* count) override {
    return inner_.VendorUsbRead(handle, buffer, capacity, count);
  }

  std::optional<VendorRefusal> OpenRefusal(std::int32_t deviceIndex) const override;
  std::optional<VendorRefusal> Claim(std::int32_t handle) override;
  std::optional<std::string> Unavailable() const override { return unavailable; }
  // The handles Claim was asked about, in order.
  std::vector<std::int32_t> Claims() const;

 private:
  VendorUsb& inner_;
  mutable std::mutex mutex_;
  std::map<std::int32_t, std::int32_t> indexOf_;  // open handle -> device index
  std::vector<std::int32_t> claims_;
};

// The vendor library `inner`, whose writes return `result` instead, as libraries differ in what
// a write that worked returns. With a result of 0 or more the bytes reach `inner` first, and a
// write that `inner` failed keeps its result; with a negative one they never reach it. Any thread.
class WriteResultVendorUsb final : public VendorUsb {
 public:
  WriteResultVendorUsb(VendorUsb& inner, std::int32_t result) : inner_(inner), result_(result) {}

  std::int32_t VendorUsbOpen(std::int32_t deviceIndex) override {
    return inner_.VendorUsbOpen(deviceIndex);
  }
  std::int32_t VendorUsbClose(std::int32_t handle) override {
    return inner_.VendorUsbClose(handle);
  }
  std::int32_t VendorUsbWrite(std::int32_t handle, const std::uint8_t* bytes,
                              std::int32_t count) override {
    if (result_ < 0) return result_;
    const std::int32_t sent = inner_.VendorUsbWrite(handle, bytes, count);
    return sent < 0 ? sent : result_;
  }
  std::int32_t VendorUsbPoll(std::int32_t handle, std::int32_t* outValue) override {
    return inner_.VendorUsbPoll(handle, outValue);
  }
  std::int32_t VendorUsbRead(std::int32_t handle, std::uint8_t* buffer, std::int32_t capacity,
                             std::int32_t* count) override {
    return inner_.VendorUsbRead(handle, buffer, capacity, count);
  }

 private:
  VendorUsb& inner_;
  const std::int32_t result_;
};

}  // namespace kolt2::test
