# shellcheck shell=bash
# Sourced by the packaging checks. What each package puts under its prefix: one path per pattern,
# and nothing else (the simulator and the screenshot tool are developer programs).
kolt2_patterns=(
  bin/kolt2
  share/applications/*.desktop
  share/icons/hicolor/scalable/apps/*.svg
  share/metainfo/*.metainfo.xml
  share/doc/kolt2/copyright
  share/doc/kolt2/changelog.gz
)
kolt2ctl_patterns=(
  bin/kolt2ctl
  share/man/man1/kolt2ctl.1.gz
  share/bash-completion/completions/kolt2ctl
  lib/udev/rules.d/*.rules
  share/doc/kolt2ctl/copyright
  share/doc/kolt2ctl/changelog.gz
)
# Both packages installed together.
layout_patterns=("${kolt2_patterns[@]}" "${kolt2ctl_patterns[@]}")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# check_layout FILE... : each file (relative to the prefix) matches one of layout_patterns, and
# each pattern matches exactly one file.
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
