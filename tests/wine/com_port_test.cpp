// The Win32 serial calls that the serial component makes, on a COM port that wine maps onto a pty
// (tests/wine/pty_peer.py holds the master and echoes; EOT makes it hang up) with the modem lines
// of tests/wine/modem_lines_preload.c. Each test is one run of this program. What wine does
// differently from Windows is written down in tests/wine/README.md; the tests below pin it, so a
// wine that changes shows up here.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kHangUp = '\x04';
// Every wait of these tests is bounded: a wait that wine never ends fails the test instead.
constexpr DWORD kWaitMs = 3000;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

// An OVERLAPPED record with its own manual-reset event.
struct Overlapped {
  Overlapped() : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) { record.hEvent = event.get(); }
  OVERLAPPED record{};
  Handle event;
};

std::string PortPath() {
  const char* com = std::getenv("KOLT2_TEST_COM");
  return std::string("\\\\.\\") + (com ? com : "COM_NOT_SET");
}

HANDLE OpenPort(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

// Waits for a pending overlapped call: ERROR_SUCCESS with *bytes once it completed, its error
// code when it failed, or WAIT_TIMEOUT when kWaitMs passed first (the call is then cancelled).
DWORD Await(HANDLE port, Overlapped& io, DWORD* bytes) {
  *bytes = 0;
  if (WaitForSingleObject(io.record.hEvent, kWaitMs) != WAIT_OBJECT_0) {
    CancelIoEx(port, &io.record);
    if (WaitForSingleObject(io.record.hEvent, 2000) != WAIT_OBJECT_0) {
      // Wine does not cancel a pending WaitCommEvent; an empty mask ends it.
      SetCommMask(port, 0);
      WaitForSingleObject(io.record.hEvent, 2000);
    }
    GetOverlappedResult(port, &io.record, bytes, FALSE);
    return WAIT_TIMEOUT;
  }
  return GetOverlappedResult(port, &io.record, bytes, FALSE) ? ERROR_SUCCESS : GetLastError();
}

// Ends an overlapped call that `started` (the result of the call that began it) tells about.
bool Finish(HANDLE port, Overlapped& io, BOOL started, DWORD* bytes, DWORD* error) {
  *error = started ? ERROR_SUCCESS : GetLastError();
  if (!started && *error == ERROR_IO_PENDING)
    *error = Await(port, io, bytes);
  else if (started)
    GetOverlappedResult(port, &io.record, bytes, FALSE);
  return *error == ERROR_SUCCESS;
}

std::string ErrorText(DWORD error) {
  return "error " + std::to_string(error);
}

class ComPort : public testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_unique<Handle>(OpenPort(PortPath()));
    ASSERT_TRUE(port_->valid()) << PortPath() << ": " << ErrorText(GetLastError());
    ASSERT_EQ(GetFileType(port()), static_cast<DWORD>(FILE_TYPE_CHAR));

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port(), &dcb)) << ErrorText(GetLastError());
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonLim = 1024;
    dcb.XoffLim = 1024;
    ASSERT_TRUE(SetCommState(port(), &dcb)) << ErrorText(GetLastError());
    ASSERT_TRUE(SetupComm(port(), 4096, 2048)) << ErrorText(GetLastError());
    SetTimeouts(MAXDWORD, 0, 0);
  }

  HANDLE port() const { return port_->get(); }

  void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS timeouts{interval, multiplier, constant, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port(), &timeouts)) << ErrorText(GetLastError());
  }

  void Write(std::string_view bytes) {
    Overlapped io;
    DWORD written = 0;
    DWORD error = 0;
    const BOOL started =
        WriteFile(port(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &io.record);
    ASSERT_TRUE(Finish(port(), io, started, &written, &error)) << ErrorText(error);
    ASSERT_EQ(written, bytes.size());
  }

  // Reads with the port's time-outs as they are: the bytes, and how long the read took.
  std::string ReadOnce(DWORD count, milliseconds* took = nullptr, DWORD* error_out = nullptr) {
    Overlapped io;
    std::string buffer(count, '\0');
    DWORD got = 0;
    DWORD error = 0;
    const auto begin = Clock::now();
    const BOOL started = ReadFile(port(), buffer.data(), count, nullptr, &io.record);
    const bool ok = Finish(port(), io, started, &got, &error);
    if (took) *took = std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
    if (error_out) *error_out = ok ? ERROR_SUCCESS : error;
    buffer.resize(got);
    return buffer;
  }

  // Collects `count` bytes, for at most kWaitMs.
  std::string ReadAll(size_t count) {
    std::string all;
    const auto deadline = Clock::now() + milliseconds(kWaitMs);
    while (all.size() < count && Clock::now() < deadline) {
      all += ReadOnce(static_cast<DWORD>(count - all.size()));
      if (all.size() < count) Sleep(10);
    }
    return all;
  }

  // One WaitCommEvent with the given mask: the events, or 0 with *error set.
  DWORD WaitEvents(DWORD mask, DWORD* error) {
    EXPECT_TRUE(SetCommMask(port(), mask)) << ErrorText(GetLastError());
    Overlapped io;
    DWORD events = 0;
    DWORD bytes = 0;
    const BOOL started = WaitCommEvent(port(), &events, &io.record);
    if (!Finish(port(), io, started, &bytes, error)) return 0;
    return events;
  }

  DWORD ModemStatus() {
    DWORD status = 0;
    EXPECT_TRUE(GetCommModemStatus(port(), &status)) << ErrorText(GetLastError());
    return status;
  }

  std::unique_ptr<Handle> port_;
};

TEST_F(ComPort, ModemLinesAreThoseOfANullModemCableWhileTheFarEndIsOpen) {
  EXPECT_EQ(ModemStatus(), static_cast<DWORD>(MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON));
}

TEST_F(ComPort, EscapeCommFunctionSetsAndClearsOurLines) {
  for (DWORD function : {SETDTR, CLRDTR, SETRTS, CLRRTS, SETDTR, SETRTS}) {
    EXPECT_TRUE(EscapeCommFunction(port(), function))
        << "function " << function << ": " << ErrorText(GetLastError());
  }
  // Our own lines do not show among the modem inputs.
  EXPECT_EQ(ModemStatus(), static_cast<DWORD>(MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON));
}

TEST_F(ComPort, OverlappedWriteAndReadCarryBytesBothWays) {
  Write("hello");
  EXPECT_EQ(ReadAll(5), "hello");
}

TEST_F(ComPort, WaitCommEventReportsReceivedBytes) {
  Write("x");
  DWORD error = 0;
  const DWORD events = WaitEvents(EV_RXCHAR | EV_DSR | EV_CTS, &error);
  EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR)) << ErrorText(error);
  EXPECT_EQ(ReadAll(1), "x");
}

// The far end going shows as a change of CTS, DSR and carrier detect, as on Windows, and the
// three lines then read off.
TEST_F(ComPort, WaitCommEventReportsTheHangUpAsALineChange) {
  SetCommMask(port(), EV_RXCHAR | EV_DSR | EV_CTS | EV_RLSD);
  Overlapped io;
  DWORD events = 0;
  const BOOL started = WaitCommEvent(port(), &events, &io.record);
  ASSERT_FALSE(started);
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  Write(std::string(1, kHangUp));
  DWORD bytes = 0;
  EXPECT_EQ(Await(port(), io, &bytes), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(events, static_cast<DWORD>(EV_CTS | EV_DSR | EV_RLSD));
  EXPECT_EQ(ModemStatus(), 0u);
}

// Windows ends a pending wait through CancelIoEx, and through SetCommMask with success and an
// empty event mask. Under wine 8.0 CancelIoEx does not find the wait (ERROR_NOT_FOUND) and the
// wait goes on; SetCommMask ends it with ERROR_OPERATION_ABORTED.
TEST_F(ComPort, APendingWaitEndsOnlyThroughSetCommMaskUnderWine) {
  SetCommMask(port(), EV_RXCHAR | EV_DSR | EV_CTS | EV_RLSD);
  Overlapped io;
  DWORD events = 0xFFFF;
  ASSERT_FALSE(WaitCommEvent(port(), &events, &io.record));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(io.record.hEvent, 300), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_FALSE(CancelIoEx(port(), &io.record));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(WaitForSingleObject(io.record.hEvent, 1000), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(SetCommMask(port(), 0));
  ASSERT_EQ(WaitForSingleObject(io.record.hEvent, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(port(), &io.record, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(events, 0u);
}

// Windows completes such a read at once with what is queued, possibly nothing. Wine 8.0 keeps an
// overlapped read pending until a byte arrives.
TEST_F(ComPort, ReadWithAnIntervalOfMaxdwordAndNoTotalsWaitsForAByteUnderWine) {
  Overlapped io;
  char buffer[16];
  ASSERT_FALSE(ReadFile(port(), buffer, sizeof buffer, nullptr, &io.record));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(io.record.hEvent, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  Write("z");
  DWORD got = 0;
  ASSERT_EQ(Await(port(), io, &got), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::string(buffer, got), "z");
}

// The serial component's own time-outs (interval MAXDWORD, total constant 1000 ms), as on
// Windows: a read for more than is queued waits for the whole constant, then returns what came.
TEST_F(ComPort, ReadWithTheComponentsTimeoutsWaitsForTheConstant) {
  SetTimeouts(MAXDWORD, 0, 1000);
  Write("ab");
  Sleep(200);
  milliseconds took{};
  EXPECT_EQ(ReadOnce(16, &took), "ab");
  EXPECT_GE(took.count(), 900);
}

// Windows completes a read that times out with success and the bytes it got; wine 8.0 with
// ERROR_TIMEOUT (and the bytes it got, here none).
TEST_F(ComPort, ReadThatTimesOutFailsWithErrorTimeoutUnderWine) {
  SetTimeouts(MAXDWORD, 0, 1000);
  milliseconds took{};
  DWORD error = 0;
  EXPECT_EQ(ReadOnce(16, &took, &error), "");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(took.count(), 900);
}

// The serial component's way of reading: ask how much is queued, then read exactly that, which
// completes at once also with its time-outs.
TEST_F(ComPort, AReadOfWhatClearCommErrorCountsCompletesAtOnce) {
  SetTimeouts(MAXDWORD, 0, 1000);
  Write("four");
  Sleep(200);
  DWORD errors = 0;
  COMSTAT status{};
  ASSERT_TRUE(ClearCommError(port(), &errors, &status)) << ErrorText(GetLastError());
  EXPECT_EQ(errors, 0u);
  ASSERT_EQ(status.cbInQue, 4u);
  milliseconds took{};
  EXPECT_EQ(ReadOnce(status.cbInQue, &took), "four");
  EXPECT_LT(took.count(), 200);
}

TEST_F(ComPort, PurgeCommEmptiesTheInputQueue) {
  Write("four");
  Sleep(200);
  ASSERT_TRUE(PurgeComm(port(), PURGE_RXABORT | PURGE_RXCLEAR));
  DWORD errors = 0;
  COMSTAT status{};
  ASSERT_TRUE(ClearCommError(port(), &errors, &status));
  EXPECT_EQ(status.cbInQue, 0u);
}

// Windows refuses a second opening of a COM port (ERROR_ACCESS_DENIED), from this process or
// another. Wine 8.0 allows both: under wine the back-end cannot count on that refusal.
TEST_F(ComPort, ASecondOpenOfAHeldPortSucceedsUnderWine) {
  Handle second(OpenPort(PortPath()));
  EXPECT_TRUE(second.valid()) << ErrorText(GetLastError());
}

TEST_F(ComPort, AnotherProcessOpensAHeldPortUnderWine) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  std::string command = std::string("\"") + self + "\" --try-open " + PortPath();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process))
      << ErrorText(GetLastError());
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, 0u) << "the other process's open: " << ErrorText(code);
}

TEST(ComPortName, ThatIsNotMappedIsNotFound) {
  Handle port(OpenPort("\\\\.\\COM257"));
  const DWORD error = GetLastError();
  EXPECT_FALSE(port.valid());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

// `--try-open PATH` opens a port as the serial component does and exits with the error code (0
// when it opened), for the test that holds the port in another process.
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--try-open") {
    Handle port(OpenPort(argv[2]));
    return port.valid() ? 0 : static_cast<int>(GetLastError());
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
