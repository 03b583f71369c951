// A scripted serial back-end, for what a pseudo-terminal cannot show: a port that refuses
// settings, time-outs, queue sizes or escape functions, real modem lines, line errors, and any
// event mask on demand. It sits behind the same seam as the Linux back-end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "serial/comm.h"
#include "serial/os/comm_port.h"

namespace kolt2::testing {

// Keeps scripted results and a record of calls behind one mutex, so a test thread can steer the
// port while the component's threads use it. The script setters decide what the seam methods
// return, and the getters hand back copies of what those methods recorded. Events take their own
// path: Post adds them to the pending bits, and WaitCommEvent sleeps on the condition variable
// until a bit of the mask is pending, the mask is set again or the wait is aborted. Post filters
// by the current mask, so a mask must be set before events are posted.
class FakeCommPort final : public serial_os::CommPort {
 public:
  // --- Script (any thread) ---
  void FailSetupComm(serial_os::OsError error) { Set(setup_comm_error_, error); }
  void FailSetCommState(serial_os::OsError error) { Set(set_state_error_, error); }
  void FailSetCommTimeouts(serial_os::OsError error) { Set(timeouts_error_, error); }
  void FailEscape(serial_os::OsError error) { Set(escape_error_, error); }
  void SetModemStatus(std::uint32_t status) { Set(modem_status_, status); }
  void SetStatus(const CommStatus& status, std::uint32_t errors) {
    std::lock_guard lock(mutex_);
    status_ = status;
    errors_ = errors;
  }
  // Events occur on the line; a waiting WaitCommEvent reports those of the mask.
  void Post(std::uint32_t events) {
    std::lock_guard lock(mutex_);
    // Events outside the mask are dropped here, not kept for a later mask: with mask 0x1, posting
    // 0x5 leaves only 0x1 pending.
    pending_ |= events & mask_;
    changed_.notify_all();
  }

  // --- What the component did ---
  std::vector<std::uint32_t> masks() const { return Get(masks_); }
  std::vector<std::uint32_t> escapes() const { return Get(escapes_); }
  CommDcb last_state() const { return Get(state_); }
  int set_state_calls() const { return Get(set_state_calls_); }
  CommTimeouts timeouts() const { return Get(timeouts_); }
  std::vector<std::uint32_t> purges() const { return Get(purges_); }
  bool waiting() const { return Get(waiting_); }
  std::uint64_t bytes_written() const { return Get(bytes_written_); }

  // --- The seam ---
  bool IsCharacterDevice() const override { return true; }
  serial_os::OsError SetCommMask(std::uint32_t mask) override {
    std::lock_guard lock(mutex_);
    masks_.push_back(mask);
    mask_ = mask;
    pending_ = 0;
    // Ends a wait in progress even when the new mask equals the old one, because the waiter
    // compares generations and not masks.
    ++generation_;
    changed_.notify_all();
    return 0;
  }
  serial_os::OsError SetupComm(std::uint32_t, std::uint32_t) override {
    return Get(setup_comm_error_);
  }
  serial_os::OsError GetCommState(CommDcb& dcb) override {
    dcb = Get(state_);
    return 0;
  }
  serial_os::OsError SetCommState(const CommDcb& dcb) override {
    std::lock_guard lock(mutex_);
    // Counted before the error check, so refused attempts show in set_state_calls() while
    // last_state() keeps the last accepted block.
    ++set_state_calls_;
    if (set_state_error_ != 0) return set_state_error_;
    state_ = dcb;
    return 0;
  }
  serial_os::OsError SetCommTimeouts(const CommTimeouts& timeouts) override {
    std::lock_guard lock(mutex_);
    if (timeouts_error_ != 0) return timeouts_error_;
    timeouts_ = timeouts;
    return 0;
  }
  Transfer Write(const void*, std::uint32_t count) override {
    std::lock_guard lock(mutex_);
    bytes_written_ += count;
    return {count, 0};
  }
  Transfer Read(void*, std::uint32_t) override { return {0, 0}; }
  serial_os::OsError ClearCommError(std::uint32_t* errors, CommStatus* status) override {
    std::lock_guard lock(mutex_);
    if (errors != nullptr) *errors = errors_;
    // Line errors are handed over once, even when the caller passes null for them; the status
    // stays until the next SetStatus.
    errors_ = 0;
    if (status != nullptr) *status = status_;
    return 0;
  }
  serial_os::OsError PurgeComm(std::uint32_t flags) override {
    std::lock_guard lock(mutex_);
    purges_.push_back(flags);
    return 0;
  }
  serial_os::OsError EscapeCommFunction(std::uint32_t function) override {
    std::lock_guard lock(mutex_);
    // Recorded even when the scripted error makes the call fail.
    escapes_.push_back(function);
    return escape_error_;
  }
  serial_os::OsError GetCommModemStatus(std::uint32_t* status) override {
    *status = Get(modem_status_);
    return 0;
  }
  bool WaitCommEvent(std::uint32_t* events) override {
    std::unique_lock lock(mutex_);
    // Taken under the lock before sleeping. If it is 3 here and SetCommMask raises it to 4, the
    // wait returns false, even if an event is posted before this thread wakes.
    const std::uint64_t generation = generation_;
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock,
                  [&] { return aborted_ || generation_ != generation || (pending_ & mask_) != 0; });
    waiting_ = false;
    // An abort or a mask change wins over pending events, and *events is then left untouched.
    if (aborted_ || generation_ != generation) return false;
    *events = pending_ & mask_;
    pending_ = 0;
    return true;
  }
  void AbortWaitCommEvent() override {
    std::lock_guard lock(mutex_);
    // Never reset, so later waits on this fake also return false at once.
    aborted_ = true;
    changed_.notify_all();
  }

 private:
  template <typename T>
  void Set(T& field, const T& value) {
    // The mutex is not recursive, so Set and Get must not be called by a method that already holds
    // it.
    std::lock_guard lock(mutex_);
    field = value;
  }
  template <typename T>
  T Get(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  serial_os::OsError setup_comm_error_ = 0;
  serial_os::OsError set_state_error_ = 0;
  serial_os::OsError timeouts_error_ = 0;
  serial_os::OsError escape_error_ = 0;
  std::uint32_t modem_status_ = 0;
  CommStatus status_{};
  std::uint32_t errors_ = 0;
  std::uint32_t mask_ = 0;
  std::uint32_t pending_ = 0;
  std::uint64_t generation_ = 0;
  bool aborted_ = false;
  bool waiting_ = false;
  std::vector<std::uint32_t> masks_;
  std::vector<std::uint32_t> escapes_;
  std::vector<std::uint32_t> purges_;
  CommDcb state_{};
  int set_state_calls_ = 0;
  CommTimeouts timeouts_{};
  std::uint64_t bytes_written_ = 0;
};

// The component with the fake behind it: every Open gets a fresh fake, made by make_port.
class FakeComm : public TComm {
 public:
  std::shared_ptr<FakeCommPort> next_port = std::make_shared<FakeCommPort>();
  std::shared_ptr<FakeCommPort> port;  // the fake of the current (or last) opening

 protected:
  void CreateHandle() override {
    // A test scripts next_port before Open; here it becomes port, which stays readable after
    // closing until the next opening replaces it.
    port = next_port;
    next_port = std::make_shared<FakeCommPort>();
    AssignHandle(port);
    // Makes kAllCommEvents the first entry of masks() for each opening; until then the mask is 0
    // and Post would drop everything.
    port->SetCommMask(kAllCommEvents);
  }
};

}  // namespace kolt2::testing
