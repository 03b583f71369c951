#!/usr/bin/env bash
# The bash completion of kolt2ctl, run as bash runs it: commands, options, the connections that
# `kolt2ctl list` offers, settings and their values, files.
#   completion_test.sh COMPLETION_SCRIPT
export LC_ALL=C
# shellcheck source=ctl/kolt2ctl.bash-completion
. "$1"

# `kolt2ctl list --no-probe` on a system with a cutter of each kind; anything else lists nothing.
kolt2ctl() {
  [ "$*" = "list --no-probe" ] &&
    printf '/dev/usb/lp0\tdirect-usb\t\n/dev/ttyUSB0\tserial\t\nORV USB0\tvendor-usb\t\n'
}

failures=0
# expect "REPLIES" WORD... : the completions offered when the last word is being typed, sorted and
# separated by blanks. COMP_WORDS holds a KEY=VALUE word split at "=", as bash splits it.
expect() {
  local want=$1 got
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _kolt2ctl
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$*' offers '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}

expect "calibrate" kolt2ctl ca
expect "set status" kolt2ctl s
expect "--help --version" kolt2ctl --
expect "mark-offset" kolt2ctl help m
expect '/dev/ttyUSB0 /dev/usb/lp0 ORV\ USB0' kolt2ctl status ''
expect 'ORV\ USB0' kolt2ctl backup O
expect "--help --json --trace" kolt2ctl status /dev/usb/lp0 --
expect "--adjust --help --json --trace" kolt2ctl mark-offset /dev/ttyUSB0 --
expect "--help --trace" kolt2ctl backup /dev/ttyUSB0 --
expect "--help --json --no-probe" kolt2ctl list --
expect "" kolt2ctl calibrate /dev/ttyUSB0 --measured ''
expect "" kolt2ctl status /dev/ttyUSB0 ''
expect "force= media= offset= quality= smooth= speed= unroll= weight=" kolt2ctl set /dev/ttyUSB0 ''
expect "disable enable" kolt2ctl set /dev/ttyUSB0 force = 120 smooth =
expect "fine" kolt2ctl set /dev/ttyUSB0 quality = f
expect "force= media= offset= quality= smooth= speed= unroll= weight=" \
  kolt2ctl set /dev/ttyUSB0 --json quality = fine ''
expect "--help --json --trace --yes" kolt2ctl restore 'ORV USB0' --
# The file of backup and restore: names in the current directory.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch cutter.json && mkdir copies
expect "copies cutter.json" kolt2ctl restore /dev/ttyUSB0 c
expect "" kolt2ctl restore /dev/ttyUSB0 cutter.json ''

[ "$failures" -eq 0 ] || exit 1
echo "completion OK"
