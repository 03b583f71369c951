#!/usr/bin/env bash
# Builds the .debs from the build tree into a scratch directory and checks each: its control fields,
# that its Depends cover every shared library its program loads (and, for the window, the fonts it
# asks for), that it holds its part of the install layout and nothing else, and that lintian finds
# no error in it. kolt2ctl must run without Qt, so nothing of Qt may be among its dependencies.
#   check_deb.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
here=$(dirname "$0")
# shellcheck source=tests/packaging/layout.sh
. "$here/layout.sh"

command -v lintian >/dev/null ||
  fail "lintian is missing: install package lintian (scripts/setup.sh does)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "cpack failed"; }
mapfile -t debs < <(find "$work/out" -maxdepth 1 -name '*.deb' | sort)
arch=$(dpkg --print-architecture)
[ ${#debs[@]} -eq 2 ] || fail "expected two .debs, got: ${debs[*]:-none}"
[[ $(basename "${debs[0]}") == kolt2_*_"$arch".deb ]] || fail "unexpected file ${debs[0]}"
[[ $(basename "${debs[1]}") == kolt2ctl_*_"$arch".deb ]] || fail "unexpected file ${debs[1]}"

# check_package DEB PROGRAM PATTERN_ARRAY_NAME
check_package() {
  local deb=$1 name=$2 patterns=$3
  local root=$work/root-$name
  field() { dpkg-deb -f "$deb" "$1"; }
  expect_field() {
    local value
    value=$(field "$1")
    [ "$value" = "$2" ] || fail "$name: $1 is '$value', expected '$2'"
  }
  expect_field Package "$name"
  expect_field Maintainer "KOLT2 developers <kolt2@example.org>"
  expect_field Section utils
  [ -n "$(field Version)" ] || fail "$name: no Version"
  description=$(field Description)
  [ "$(wc -l <<<"$description")" -ge 3 ] ||
    fail "$name: Description lacks a long description: $description"

  # Depends as bare package names: versions, alternatives and architecture qualifiers dropped.
  mapfile -t depends < <(field Depends | tr ',|' '\n' | sed 's/(.*)//; s/:.*//; s/ //g' |
    sed '/^$/d')
  depends_on() {
    local d
    for d in "${depends[@]}"; do
      [ "$d" = "$1" ] && return 0
    done
    return 1
  }

  dpkg-deb -x "$deb" "$root"
  local program=$root/usr/bin/$name
  [ -x "$program" ] || fail "$name: the package holds no executable usr/bin/$name"
  # Every library the program links directly must come from a package it depends on (the ones
  # those pull in are their packages' business). dpkg knows merged-/usr files by either path, so
  # try the one ldd gives and its counterpart.
  mapfile -t needed < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ ${#needed[@]} -gt 0 ] || fail "readelf found no linked libraries in $program"
  local checked=0 soname path owner candidate
  while read -r soname path; do
    [[ " ${needed[*]} " == *" $soname "* ]] || continue
    owner=
    for candidate in "$path" "${path#/usr}" "/usr${path}"; do
      if owner=$(dpkg -S "$candidate" 2>/dev/null); then
        break
      fi
    done
    [ -n "$owner" ] || fail "no package owns $path ($soname)"
    owner=${owner%%:*}
    owner=${owner%%,*}
    depends_on "$owner" ||
      fail "$name needs $soname from $owner, which Depends lacks: $(field Depends)"
    checked=$((checked + 1))
  done < <(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
  [ "$checked" -eq ${#needed[@]} ] ||
    fail "ldd resolved $checked of the ${#needed[@]} linked libraries"

  mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' |
    sed 's|^\./usr/||' | sort)
  local f
  for f in "${files[@]}"; do
    [[ $f != ./* ]] || fail "$name installs outside /usr: $f"
  done
  local -n wanted=$patterns
  layout_patterns=("${wanted[@]}")
  check_layout "${files[@]}"
  dpkg-deb -c "$deb" |
    awk '$1 !~ /^d/ && $2 != "root/root" { bad = bad " " $6 } END { exit bad != "" }' ||
    fail "$name: files not owned by root"

  echo "package OK: $(basename "$deb"), Depends: $(field Depends)"
}

check_package "${debs[1]}" kolt2ctl kolt2ctl_patterns
ctl_depends=$(dpkg-deb -f "${debs[1]}" Depends)
if grep -qi 'qt' <<<"$ctl_depends"; then
  fail "kolt2ctl must not depend on Qt: $ctl_depends"
fi
dpkg-deb --ctrl-tarfile "${debs[1]}" | tar -x -C "$work" ./postinst
[ -x "$work/postinst" ] || fail "kolt2ctl's postinst is not executable"
sh -n "$work/postinst" || fail "kolt2ctl's postinst does not parse"

check_package "${debs[0]}" kolt2 kolt2_patterns
version=$(dpkg-deb -f "${debs[0]}" Version)
# The window comes with the command-line tool and its udev rule, of the very same build.
dpkg-deb -f "${debs[0]}" Depends | tr ',' '\n' | grep -qx " *kolt2ctl (= $version)" ||
  fail "kolt2 does not depend on kolt2ctl (= $version): $(dpkg-deb -f "${debs[0]}" Depends)"
dpkg-deb -f "${debs[0]}" Depends | tr ',' '\n' | grep -q 'fonts-liberation' ||
  fail "kolt2's Depends lacks fonts-liberation"
dpkg-query -W fonts-liberation >/dev/null 2>&1 || fail "fonts-liberation is no installed package"
# Software centres show the newest release of the metainfo as the installed version.
metainfo=$(echo "$work"/root-kolt2/usr/share/metainfo/*.metainfo.xml)
release=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$metainfo")
[ "$release" = "$version" ] ||
  fail "the metainfo's newest release is '$release', the package's version $version"

# Debian policy asks, among much else, a copyright file and a compressed changelog of every package.
# lintian checks both packages in one run (its start-up is most of its time); any error fails.
lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian" 2>&1 || true
if grep -q '^E: ' "$work/lintian"; then
  cat "$work/lintian" >&2
  fail "lintian reports errors"
fi
grep -E '^(W|E): ' "$work/lintian" || true
