#!/bin/sh
# Runs a test program under umockdev's preloaded library, which redirects its sysfs and /dev
# accesses into the test bed the program sets up. The preload comes before the address
# sanitizer's runtime, which must then be told not to insist on being first.
LD_PRELOAD="libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export LD_PRELOAD ASAN_OPTIONS
exec "$@"
