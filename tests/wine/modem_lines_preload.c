// Test-only: gives a pseudo-terminal the modem lines of a null-modem cable, for wine.
//
// Wine's serial port asks the Linux tty for its modem lines (TIOCMGET, TIOCMBIS, TIOCMBIC), and a
// pty has none: GetCommModemStatus and EscapeCommFunction then fail with ERROR_NOT_SUPPORTED,
// WaitCommEvent with a modem event in its mask fails at once, and a wait for EV_RXCHAR alone is
// cancelled (ERROR_OPERATION_ABORTED). Loaded with LD_PRELOAD into wine, this library answers those
// requests on a pty's slave, and only there, as the far end of a null-modem cable would:
//
// - DSR, CTS and carrier detect are on while the pty's master (the test's "machine") is open, and
//   off once it has closed; RING is always off.
// - DTR and RTS are ours: TIOCMSET, TIOCMBIS and TIOCMBIC change them and TIOCMGET reports them
//   (on at first, as after a real port's open). A table per pty of this process keeps them.
// - TIOCMIWAIT returns when the master closes (the only change these lines make), and fails with
//   EIO when it has closed already, as on a tty that has hung up.
// - TIOCGICOUNT counts that one change on CTS, DSR and carrier detect, and nothing else.
//
// Every other request, and every request on another file, goes to the C library unchanged. Wine's
// 32-bit ntdll calls __ioctl_time64 (glibc's ioctl with a 64-bit time_t) rather than ioctl, so both
// are covered. Built for i386 and for amd64, each into its lib/<multiarch> folder, so that
// LD_PRELOAD=<dir>/$LIB/libkolt2_modem_lines.so loads the one that fits wine32 or wine64.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

typedef int (*IoctlFunction)(int, unsigned long, ...);

int ioctl(int fd, unsigned long request, ...);
int __ioctl_time64(int fd, unsigned long request, ...);

// Linux numbers pty slaves with the majors 136 to 143 (UNIX98_PTY_SLAVE_MAJOR and 7 more).
enum { kFirstSlaveMajor = 136, kSlaveMajors = 8, kPtys = kSlaveMajors * 256 };

// The pty's index (0 .. kPtys-1) when fd is a pty's slave, otherwise -1.
static int PtyIndex(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
  const unsigned int major_number = major(st.st_rdev);
  if (major_number < kFirstSlaveMajor || major_number >= kFirstSlaveMajor + kSlaveMajors) {
    return -1;
  }
  const unsigned int index = (major_number - kFirstSlaveMajor) * 256 + minor(st.st_rdev);
  return index < kPtys ? (int)index : -1;
}

// The master reports a hang-up on the slave once it has closed. poll() with no events asks for
// nothing but that, and with no time-out it only looks.
static int FarEndOpen(int fd) {
  struct pollfd p = {.fd = fd, .events = 0, .revents = 0};
  return !(poll(&p, 1, 0) == 1 && (p.revents & POLLHUP));
}

// Bits of our own outputs that differ from "on" (DTR and RTS start raised).
static int lowered_outputs[kPtys];

static int Outputs(int index) {
  return (TIOCM_DTR | TIOCM_RTS) & ~__atomic_load_n(&lowered_outputs[index], __ATOMIC_RELAXED);
}

static void SetOutputs(int index, int bits) {
  __atomic_store_n(&lowered_outputs[index], (TIOCM_DTR | TIOCM_RTS) & ~bits, __ATOMIC_RELAXED);
}

// Answers a modem-line request on a pty slave; returns 1 with *result set when it did.
static int AnswerModemRequest(int fd, unsigned long request, void* arg, int* result) {
  if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC &&
      request != TIOCMIWAIT && request != TIOCGICOUNT) {
    return 0;
  }
  const int index = PtyIndex(fd);
  if (index < 0) return 0;

  *result = 0;
  switch (request) {
    case TIOCMGET:
      *(int*)arg = Outputs(index) | (FarEndOpen(fd) ? TIOCM_DSR | TIOCM_CTS | TIOCM_CAR : 0);
      break;
    case TIOCMSET:
      SetOutputs(index, *(const int*)arg);
      break;
    case TIOCMBIS:
      SetOutputs(index, Outputs(index) | *(const int*)arg);
      break;
    case TIOCMBIC:
      SetOutputs(index, Outputs(index) & ~*(const int*)arg);
      break;
    case TIOCMIWAIT: {
      // The lines change once, when the master closes; a pty whose master has gone never gets
      // one again.
      if (!FarEndOpen(fd)) {
        errno = EIO;
        *result = -1;
        break;
      }
      struct pollfd p = {.fd = fd, .events = 0, .revents = 0};
      for (;;) {
        if (poll(&p, 1, -1) < 0) {  // a signal ends the wait, as it ends a real one (EINTR)
          *result = -1;
          break;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
      }
      break;
    }
    case TIOCGICOUNT: {
      struct serial_icounter_struct* counts = arg;
      const int changes = FarEndOpen(fd) ? 0 : 1;
      memset(counts, 0, sizeof *counts);
      counts->cts = changes;
      counts->dsr = changes;
      counts->dcd = changes;
      break;
    }
  }
  return 1;
}

// The C library's function of that name, or its ioctl when it has none (__ioctl_time64 on amd64).
static IoctlFunction Next(IoctlFunction* cache, const char* name) {
  IoctlFunction next = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (next == NULL) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL) symbol = dlsym(RTLD_NEXT, "ioctl");
    memcpy(&next, &symbol, sizeof next);  // POSIX's way from a symbol to a function pointer
    __atomic_store_n(cache, next, __ATOMIC_RELEASE);
  }
  return next;
}

// Every request's third argument is passed on as a pointer, as the C library's ioctl reads it.
static int Forward(IoctlFunction* cache, const char* name, int fd, unsigned long request,
                   void* arg) {
  int result;
  if (AnswerModemRequest(fd, request, arg, &result)) return result;
  IoctlFunction next = Next(cache, name);
  if (next == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, request, arg);
}

int ioctl(int fd, unsigned long request, ...) {
  static IoctlFunction next;
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  return Forward(&next, "ioctl", fd, request, arg);
}

int __ioctl_time64(int fd, unsigned long request, ...) {
  static IoctlFunction next;
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  return Forward(&next, "__ioctl_time64", fd, request, arg);
}
