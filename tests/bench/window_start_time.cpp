// window_start_time PROGRAM [ARG...]: starts PROGRAM on the X display named by $DISPLAY and
// waits until the X server maps a top-level window that PROGRAM owns (its _NET_WM_PID). Prints
// "<milliseconds from the start to the map> <pid>" and exits 0, leaving PROGRAM running for the
// caller to measure further and stop. Exits 1 when no such window is mapped within 20 s (PROGRAM
// is then stopped), 2 on a usage or X error.
//
// Meant for a bare X server without a window manager, where the toolkit's top-level windows are
// children of the root window; the root's substructure events then report every map.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "common/os/eintr.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kGiveUp{20};

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t InternAtom(xcb_connection_t* x, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The pid a window's owner declared, if it declared one.
std::optional<pid_t> WindowPid(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom) {
  const Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                             nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
    return std::nullopt;
  std::uint32_t pid = 0;
  std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
  return static_cast<pid_t>(pid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: window_start_time PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  int screenNumber = 0;
  const Connection x(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(x.get()) != 0) {
    std::fputs("window_start_time: cannot open the X display\n", stderr);
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const xcb_atom_t pidAtom = InternAtom(x.get(), "_NET_WM_PID");

  // Listening before the program starts, so that no map can come before it.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  const Reply<xcb_generic_error_t> error(
      xcb_request_check(
          x.get(), xcb_change_window_attributes_checked(x.get(), root, XCB_CW_EVENT_MASK, &mask)),
      &std::free);
  if (error || pidAtom == XCB_ATOM_NONE) {
    std::fputs("window_start_time: cannot watch the root window\n", stderr);
    return 2;
  }

  // The program writes to our stderr: our stdout carries the result alone, and a caller that
  // reads it to its end must not wait for the program, which outlives us.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    errno = spawned;
    std::perror(argv[1]);
    return 2;
  }

  const Clock::time_point deadline = start + kGiveUp;
  pollfd fd{xcb_get_file_descriptor(x.get()), POLLIN, 0};
  while (xcb_connection_has_error(x.get()) == 0) {
    while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(x.get()), &std::free}) {
      if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY) continue;
      const Clock::time_point mapped = Clock::now();
      const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
      if (map->event != root || map->override_redirect != 0) continue;
      if (WindowPid(x.get(), map->window, pidAtom) != pid) continue;
      std::printf("%.1f %d\n", std::chrono::duration<double, std::milli>(mapped - start).count(),
                  static_cast<int>(pid));
      return 0;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    kolt2::RetryOnEintr([&] { return ::poll(&fd, 1, static_cast<int>(left)); });
  }
  std::fprintf(stderr, "window_start_time: no window of %s was mapped\n", argv[1]);
  kill(pid, SIGKILL);
  kolt2::RetryOnEintr([&] { return ::waitpid(pid, nullptr, 0); });
  return 1;
}
