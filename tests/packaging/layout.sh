# shellcheck shell=bash
# Sourced by the packaging checks. What the package puts under its prefix: one path per pattern,
# and nothing else (the simulator and the screenshot tool are developer programs).
layout_patterns=(
  bin/kolt2
  share/applications/*.desktop
  share/icons/hicolor/scalable/apps/*.svg
  share/metainfo/*.metainfo.xml
  lib/udev/rules.d/*.rules
)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# check_layout FILE... : each file (relative to the prefix) matches one pattern, and each pattern
# matches exactly one file.
check_layout() {
  local -A seen=()
  local f p hit
  for f in "$@"; do
    hit=
    for p in "${layout_patterns[@]}"; do
      # shellcheck disable=SC2053
      if [[ $f == $p ]]; then
        hit=$p
        break
      fi
    done
    [ -n "$hit" ] || fail "unexpected file in the package: $f"
    [ -z "${seen[$hit]:-}" ] || fail "two files for $hit: ${seen[$hit]} and $f"
    seen[$hit]=$f
  done
  for p in "${layout_patterns[@]}"; do
    [ -n "${seen[$p]:-}" ] || fail "nothing installed for $p"
  done
}
