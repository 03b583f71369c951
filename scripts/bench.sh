#!/usr/bin/env bash
# Measures the KOLT2 window on a private X server (Xvfb) and prints each figure beside its target:
#   - CPU the window uses while idle for 30 s after a Connect to the cutter simulator (< 0.1 %),
#     as the Connect leaves it (the focus, and a blinking caret, in the list's edit field) and
#     again once the user has tabbed on to the pages; with the window thread's share of each;
#   - start-up until the window is mapped, and resident memory once it stands, each against a
#     bare Qt 6 window of the same size measured in the same run (at most 1.2 times), and for
#     comparison against that window showing one line in the tool's font;
#   - rebuilding the connection list with no USB device present (< 50 ms);
#   - the wall time of `kolt2ctl status` against the simulator, against the pauses the exchange
#     fixes plus the start-up of a C++ program that does nothing (at most 1.1 times);
#   - a click on Connect to the filled display over the USB printer-class stand-in (the cutter
#     simulator on a pty behind /dev/usb/lp0 of a fake device tree), as a ratio to the fixed
#     pauses of the sequence (<= 1.05), once with replies that end in no line end and once with
#     replies ended by a carriage return;
#   - the same Connect (no line end) and one write through the exchange, without the window's wire
#     log, with it as the kolt2 program runs (the logging category kolt2.wire off), and with the
#     category on: off must not change the exchange's timing measurably;
#   - the Windows kolt2ctl.exe (x86_64) under wine64: `status` against the same simulator on a
#     COM port mapped onto its pty, as a ratio to the Linux `kolt2ctl status` of this run, and
#     wine's own start-up of a program that does nothing; the size of kolt2ctl.exe and of the
#     window kolt2.exe as shipped (i686) and stripped, and of the setup
#     that holds them; with --windows-ci, also the time CI spends on the Windows builds and
#     tests, measured from empty build directories without the compiler cache;
#   - the Windows window kolt2.exe (x86_64) under wine64 on a virtual X display: start-up until
#     its window is on the screen, beside the Qt window's above.
# A measurement, not a test: the figures depend on the machine. Exits 0 once all are printed, 1
# when one could not be taken.
#   scripts/bench.sh [--build-dir DIR] [--rounds N] [--idle-seconds S] [--windows-ci]
# (defaults: build/release, 7 alternating start-ups of each window, 30 s idle)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
rounds=7
idle=30
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --idle-seconds) idle=$2; shift 2 ;;
    --windows-ci) windows_ci=1; shift ;;
    --under-xvfb) under_xvfb=1; shift ;;
    *) echo "usage: scripts/bench.sh [--build-dir DIR] [--rounds N] [--idle-seconds S]" \
         "[--windows-ci]" >&2
       exit 2 ;;
  esac
done

if [ -z "${under_xvfb:-}" ]; then
  scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DKOLT2_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target kolt2 kolt2-demo kolt2-sim bare_window window_start_time \
    connection_list_bench kolt2ctl empty_program ui_connect_bench >/dev/null
  # kolt2ctl.exe: the x86_64 program runs under wine64 here; the i686 one is what users get.
  scripts/build.sh windows64 kolt2ctl kolt2 kolt2_win32_screenshot >/dev/null
  scripts/build.sh windows kolt2ctl kolt2_setup >/dev/null
  if [ -n "${windows_ci:-}" ]; then
    # What the Windows steps of scripts/test.sh cost a clean clone, without the compiler cache.
    ci=build/bench-windows-ci
    rm -rf "$ci" && mkdir -p "$ci"
    ci_start=$SECONDS
    CCACHE_DISABLE=1 cmake -S . -B "$ci/windows64" -G Ninja -DKOLT2_WERROR=ON \
      -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
      --toolchain "$PWD/cmake/toolchain-mingw-x86_64.cmake" >/dev/null
    CCACHE_DISABLE=1 cmake --build "$ci/windows64" >/dev/null
    ci_build=$((SECONDS - ci_start))
    ctest --test-dir "$ci/windows64" -j "$(($(nproc) * 2))" >"$ci/ctest.log" 2>&1 ||
      { tail -n 20 "$ci/ctest.log" >&2; echo "bench: the Windows tests failed" >&2; exit 1; }
    ci_test=$((SECONDS - ci_start - ci_build))
    WINEPREFIX=$PWD/$ci/windows64/wine-prefix scripts/wine.sh stop
    echo "$ci_build $ci_test" >"$ci/times"
  fi
  # A server of its own, without a window manager, whatever display the caller has.
  # -noreset: the server would otherwise reset between two measured programs and refuse the next.
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "$0" "${args[@]}" \
    --under-xvfb
fi

kolt2=$build/ui/qt/kolt2
demo=$build/ui/qt/kolt2-demo
sim=$build/sim/kolt2-sim
bare=$build/tests/bench/bare_window
start_time=$build/tests/bench/window_start_time
list_bench=$build/tests/bench/connection_list_bench
ctl=$build/ctl/kolt2ctl
empty=$build/tests/bench/empty_program
connect_bench=$build/tests/ui/ui_connect_bench
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "${WINEPREFIX:-}" ] || scripts/wine.sh stop
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "bench: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

gone() { ! kill -0 "$1" 2>/dev/null; }

stop() {
  kill "$1" 2>/dev/null || true
  wait_for 5 gone "$1" || kill -9 "$1" 2>/dev/null || true
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# CPU time of a process in clock ticks (user + system, fields 14 and 15 of its stat line; the
# name in parentheses before them may hold blanks).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# "<tid> <ns on a CPU>" for each thread of a process, from the scheduler's own accounting.
thread_ns() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "${task##*/} $(awk '{ print $1 }' "$task/schedstat" 2>/dev/null || echo 0)"
  done
}

# CPU nanoseconds between two thread_ns snapshots: each thread's growth, a thread that started
# in between with all it used. (A thread that ended in between takes its last moments along.)
ns_between() {
  awk 'NR == FNR { a[$1] = $2; next } { d += $2 - a[$1] } END { print d + 0 }' "$1" "$2"
}

median() {
  sort -n | awk '{ v[NR] = $1 }
                 END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "MISSED" }'; }

# ---- start-up and memory, against the bare window ----

# One start of a window program: "<ms to mapped> <VmRSS KiB once it has stood for a second>".
start_once() {
  local line ms pid rss
  line=$("$start_time" "$@") || fail "no window of $1 was mapped"
  read -r ms pid <<<"$line"
  started+=("$pid")
  sleep 1
  rss=$(rss_kib "$pid")
  stop "$pid"
  echo "$ms $rss"
}

# The first start of each fills the system's caches (fonts, shared libraries); not counted.
start_once "$kolt2" >/dev/null
start_once "$bare" >/dev/null
start_once "$bare" --text >/dev/null
: >"$work/kolt2" && : >"$work/bare" && : >"$work/text"
for ((i = 0; i < rounds; i++)); do
  start_once "$kolt2" >>"$work/kolt2"
  start_once "$bare" >>"$work/bare"
  start_once "$bare" --text >>"$work/text"
done
for w in kolt2 bare text; do
  declare "${w}_ms=$(cut -d' ' -f1 "$work/$w" | median)"
  declare "${w}_rss=$(cut -d' ' -f2 "$work/$w" | median)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
start_ratio=$(ratio "$kolt2_ms" "$bare_ms")
rss_ratio=$(ratio "$kolt2_rss" "$bare_rss")

# ---- idle CPU after a Connect ----

link="$work/cutter"
coproc SIM { exec "$sim" --link "$link" --verbose 2>"$work/sim.log"; }
started+=("$SIM_PID")
read -r -t 10 _slave <&"${SIM[0]}" || fail "the cutter simulator did not start"

"$demo" "$link" &
demo_pid=$!
started+=("$demo_pid")
timeout 10 xdotool search --sync --onlyvisible --name '^KOLT2$' >/dev/null ||
  fail "the KOLT2 window did not show"
# The window stands at 331,128 with no frame around it: the list's edit field at 4,4 (109 x 24)
# and "Connect" at 112,8 (65 x 21) in its client area. The user types the link and connects.
xdotool mousemove 345 144 click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 -- "$link"
xdotool mousemove 475 146 click 1
wait_for 10 grep -qF 'kolt2-sim: \x1B.R4:' "$work/sim.log" ||
  fail "the Connect did not reach the identity query; the simulator heard: $(cat "$work/sim.log")"
# The display comes 100 ms after the handler, the buttons 2 s after the press: then all is still.
sleep 2.5
# Over the idle time: "<% of one CPU> <ms> <% in clock ticks> <ms of the window thread>".
idle_cpu() {
  local ticks0 ticks1 ns main
  ticks0=$(cpu_ticks "$demo_pid")
  thread_ns "$demo_pid" >"$work/threads0"
  sleep "$idle"
  ticks1=$(cpu_ticks "$demo_pid")
  thread_ns "$demo_pid" >"$work/threads1"
  ns=$(ns_between "$work/threads0" "$work/threads1")
  main=$(ns_between <(grep "^$demo_pid " "$work/threads0") <(grep "^$demo_pid " "$work/threads1"))
  awk -v d="$ns" -v t=$((ticks1 - ticks0)) -v m="$main" -v s="$idle" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.4f %.1f %.3f %.1f", d / 1e9 / s * 100, d / 1e6, t / hz / s * 100, m / 1e6 }'
}
# As the Connect leaves the window: the focus in the list's edit field, its caret blinking.
read -r idle_pct idle_ms idle_tick_pct idle_main_ms <<<"$(idle_cpu)"
gone "$demo_pid" && fail "the window ended while idle"
# The user tabs on to the page tabs: no caret left to blink.
xdotool key --clearmodifiers Tab
sleep 1
read -r calm_pct calm_ms calm_tick_pct calm_main_ms <<<"$(idle_cpu)"
gone "$demo_pid" && fail "the window ended while idle"
stop "$demo_pid"

# ---- kolt2ctl status ----

# The wall time of one run of a program in microseconds, from the shell's own clock around it
# (no process of its own), so that starting and ending the program count as they do for a user.
# EPOCHREALTIME writes the locale's decimal separator: only its digits are kept.
wall_us() {
  local start end
  start=${EPOCHREALTIME//[^0-9]/}
  "$@" >/dev/null 2>&1 || return 1
  end=${EPOCHREALTIME//[^0-9]/}
  echo $((end - start))
}

# The simulator's default model has the mark sensor, so a status sends five queries. Each costs
# the pause after a serial write (20 ms), the pause before the reader is woken (30 ms) and the
# reader's first pass (20 ms); the port's settle after it opened adds 20 ms once.
ctl_queries=5
ctl_pauses_ms=$((20 + ctl_queries * (20 + 30 + 20)))
"$ctl" status "$link" >/dev/null || fail "kolt2ctl status failed against the simulator"
"$empty" || fail "the empty program failed"
: >"$work/ctl" && : >"$work/empty"
for ((i = 0; i < rounds * 2; i++)); do
  wall_us "$ctl" status "$link" >>"$work/ctl" || fail "kolt2ctl status failed against the simulator"
  wall_us "$empty" >>"$work/empty" || fail "the empty program failed"
done
ctl_ms=$(median <"$work/ctl" | awk '{ printf "%.1f", $1 / 1000 }')
empty_ms=$(median <"$work/empty" | awk '{ printf "%.2f", $1 / 1000 }')
ctl_floor_ms=$(awk -v p="$ctl_pauses_ms" -v e="$empty_ms" 'BEGIN { printf "%.1f", p + e }')
ctl_ratio=$(awk -v a="$ctl_ms" -v b="$ctl_floor_ms" 'BEGIN { printf "%.3f", a / b }')

# ---- kolt2ctl.exe under wine64 ----

# The same simulator, on a COM port of the Windows build's own wine prefix mapped onto its pty.
# No test preload: the port has no modem lines, as a virtual COM port without them.
winctl=build/windows64/ctl/kolt2ctl.exe
# The program that does nothing, built as the Windows programs are (static runtime).
winempty=$work/empty_program.exe
x86_64-w64-mingw32-g++ -O2 -static -o "$winempty" tests/bench/empty_program.cpp ||
  fail "cannot build the empty program for Windows"
export WINEPREFIX=$PWD/build/windows64/wine-prefix
wine_run() { scripts/wine.sh run "$@"; }
scripts/wine.sh map COM9 "$link" || fail "cannot map COM9 in the wine prefix"
wine_run "$winctl" status COM9 >/dev/null || fail "kolt2ctl.exe status failed under wine"
: >"$work/winctl" && : >"$work/winempty"
for ((i = 0; i < rounds; i++)); do
  wall_us wine_run "$winctl" status COM9 >>"$work/winctl" || fail "kolt2ctl.exe status failed"
  wall_us wine_run "$winempty" >>"$work/winempty" || fail "the empty program failed under wine"
done
winctl_ms=$(median <"$work/winctl" | awk '{ printf "%.1f", $1 / 1000 }')
winempty_ms=$(median <"$work/winempty" | awk '{ printf "%.1f", $1 / 1000 }')
winctl_ratio=$(awk -v a="$winctl_ms" -v b="$ctl_ms" 'BEGIN { printf "%.2f", a / b }')
winctl_net=$(awk -v a="$winctl_ms" -v e="$winempty_ms" -v f="$ctl_floor_ms" \
  'BEGIN { printf "%.2f", (a - e) / (f - 0) }')
exe_kib() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", b / 1024 }'; }
i686_exe=build/windows/ctl/kolt2ctl.exe
i686-w64-mingw32-strip -o "$work/kolt2ctl-stripped.exe" "$i686_exe"
exe_size="$(exe_kib "$i686_exe") KiB, stripped $(exe_kib "$work/kolt2ctl-stripped.exe") KiB"
# The setup holds the programs stripped, as packaging/windows/ stages them.
window_exe=$(find build/windows -name kolt2.exe -not -path '*/packaging/*' -print -quit)
window_size="not built"
if [ -n "$window_exe" ]; then
  window_size="$(exe_kib "$window_exe") KiB, stripped"
  window_size+=" $(exe_kib build/windows/packaging/windows/stage/kolt2.exe) KiB"
fi
setup_exe=$(find build/windows/packages -name 'kolt2-setup-*.exe' -print -quit)
[ -n "$setup_exe" ] || fail "no setup in build/windows/packages"
setup_size="$(exe_kib "$setup_exe") KiB ($(basename "$setup_exe"), LZMA, solid)"

# ---- kolt2.exe, the Win32 window, under wine64 ----

# In the prefix whose programs show on wine.sh's own virtual X display; from starting kolt2.exe to
# its window on the screen, as a program beside it sees it.
wine_sh=$PWD/scripts/wine.sh
winwindow() {
  (unset WINEPREFIX && KOLT2_WINE_DISPLAY=xvfb "$wine_sh" "$@")
}
winwindow run build/windows64/tests/ui_win32/kolt2_win32_screenshot.exe startup 1 >/dev/null ||
  fail "kolt2.exe did not start under wine"
winwindow run build/windows64/tests/ui_win32/kolt2_win32_screenshot.exe startup "$rounds" \
  >"$work/winwindow" || fail "kolt2.exe did not start under wine"
(cd build/windows64 && winwindow stop)
winwindow_ms=$(median <"$work/winwindow")

# ---- the connection list ----

"$list_bench" 50 >"$work/list" || fail "the connection list benchmark failed"
list_median=$(sed -n 's/.* median \([0-9.]*\) ms.*/\1/p' "$work/list")
list_max=$(sed -n 's/.* max \([0-9.]*\) ms.*/\1/p' "$work/list")

# ---- Connect to the filled display over the printer-class stand-in ----

# One run of the Connect benchmark (offscreen, 11 rounds): sets connect_ms (median),
# connect_floor (the fixed pauses) and connect_x (their ratio).
connect_run() {
  QT_QPA_PLATFORM=offscreen "$connect_bench" --printer "$@" 11 >"$work/connect" \
    2>"$work/connect.err" || fail "the Connect benchmark failed: $(tail -n 5 "$work/connect.err")"
  connect_ms=$(sed -n 's/.* median \([0-9.]*\) ms.*/\1/p' "$work/connect")
  connect_floor=$(sed -n 's/.*fixed pauses: \([0-9.]*\) ms.*/\1/p' "$work/connect")
  connect_x=$(sed -n 's/.*median \/ floor = \([0-9.]*\).*/\1/p' "$work/connect")
}
connect_run --no-line-end
nocr_ms=$connect_ms nocr_ratio=$connect_x
connect_run
cr_ms=$connect_ms cr_ratio=$connect_x

# ---- the window's wire log ----

# "<Connect median ms> <ns a write>" for each way of listening, taken alternately twice.
for _ in 1 2; do
  for mode in none off on; do
    connect_run --no-line-end --wire-log=$mode
    echo "$connect_ms $(sed -n 's/.*no connection \([0-9.]*\) ns.*/\1/p' "$work/connect")" \
      >>"$work/wire-$mode"
  done
done
wire_ms() { awk '{ print $1 }' "$work/wire-$1" | median; }
wire_ns() { awk '{ print $2 }' "$work/wire-$1" | median; }

echo "== KOLT2 on Xvfb, $(nproc) CPUs; medians of $rounds alternating start-ups"
row() { printf '%-40s %-50s %s\n' "$@"; }
row "measure" "figure" "target"
row "idle CPU, ${idle} s after a Connect" \
  "${idle_pct} % (${idle_ms} ms; ${idle_tick_pct} % in ticks)" \
  "< 0.1 %: $(verdict "$idle_pct" 0.0999)"
row "  of it the window thread" "${idle_main_ms} ms" ""
row "  again, the focus tabbed on to the pages" \
  "${calm_pct} % (${calm_ms} ms; ${calm_tick_pct} % in ticks)" \
  "< 0.1 %: $(verdict "$calm_pct" 0.0999)"
row "  of it the window thread" "${calm_main_ms} ms" ""
row "start-up to the window mapped" "${kolt2_ms} ms vs bare ${bare_ms} ms = ${start_ratio}x" \
  "<= 1.2x: $(verdict "$start_ratio" 1.2)"
row "  bare window with a line of text" \
  "${text_ms} ms: kolt2 = $(ratio "$kolt2_ms" "$text_ms")x" ""
row "resident memory (VmRSS)" "${kolt2_rss} KiB vs bare ${bare_rss} KiB = ${rss_ratio}x" \
  "<= 1.2x: $(verdict "$rss_ratio" 1.2)"
row "  bare window with a line of text" \
  "${text_rss} KiB: kolt2 = $(ratio "$kolt2_rss" "$text_rss")x" ""
row "connection list rebuild, no USB device" "median ${list_median} ms, max ${list_max} ms" \
  "< 50 ms: $(verdict "$list_max" 49.999)"
sed -n '1p' "$work/list" | sed 's/^/  /'
row "kolt2ctl status, simulator on a pty" \
  "${ctl_ms} ms vs ${ctl_pauses_ms} + ${empty_ms} ms = ${ctl_ratio}x" \
  "<= 1.1x: $(verdict "$ctl_ratio" 1.1)"
row "  the pauses: 20 ms settle + ${ctl_queries} x (20 + 30 + 20) ms" \
  "empty C++ program: ${empty_ms} ms" ""

row "kolt2ctl.exe status, wine64, COM port" \
  "${winctl_ms} ms vs Linux ${ctl_ms} ms = ${winctl_ratio}x" ""
row "  less wine's start-up of an empty program" \
  "${winempty_ms} ms: (${winctl_ms} - ${winempty_ms}) / ${ctl_floor_ms} = ${winctl_net}x" ""
row "kolt2ctl.exe size (i686, static)" "${exe_size}" ""
row "kolt2.exe start-up to the window shown, wine64" \
  "${winwindow_ms} ms vs Qt on Linux ${kolt2_ms} ms" ""
row "  less wine's start-up of an empty program" \
  "$(awk -v a="$winwindow_ms" -v e="$winempty_ms" 'BEGIN { printf "%.1f", a - e }') ms" ""
row "kolt2.exe size (i686, static)" "${window_size}" ""
row "setup size (i686)" "${setup_size}" ""
if [ -f build/bench-windows-ci/times ]; then
  read -r ci_build ci_test <build/bench-windows-ci/times
  row "CI time of the Windows steps" \
    "build ${ci_build} s + wine tests ${ci_test} s (clean, no cache)" ""
fi

row "Connect to display, USB printer, no CR" \
  "${nocr_ms} ms vs fixed pauses ${connect_floor} ms = ${nocr_ratio}x" \
  "<= 1.05x: $(verdict "$nocr_ratio" 1.05)"
row "  the same, replies ended by CR" \
  "${cr_ms} ms vs fixed pauses ${connect_floor} ms = ${cr_ratio}x" \
  "<= 1.05x: $(verdict "$cr_ratio" 1.05)"
row "Connect, no CR; wire log none/off/on" \
  "$(wire_ms none) / $(wire_ms off) / $(wire_ms on) ms" "off as none"
row "  one write, no connection: none/off/on" \
  "$(wire_ns none) / $(wire_ns off) / $(wire_ns on) ns" ""
