#!/usr/bin/env bash
# Builds the .deb from the build tree into a scratch directory and checks its control fields, that
# its Depends cover every shared library the packed program loads plus the fonts the window asks
# for, and that it holds the install layout and nothing else.
#   check_deb.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
here=$(dirname "$0")
# shellcheck source=tests/packaging/layout.sh
. "$here/layout.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "cpack failed"; }
mapfile -t debs < <(find "$work/out" -maxdepth 1 -name '*.deb')
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, got: ${debs[*]:-none}"
deb=${debs[0]}
[[ $(basename "$deb") == kolt2_*_"$(dpkg --print-architecture)".deb ]] ||
  fail "unexpected file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  [ "$value" = "$2" ] || fail "$1 is '$value', expected '$2'"
}
expect_field Package kolt2
expect_field Maintainer "KOLT2 developers <kolt2@example.org>"
expect_field Section utils
[ -n "$(field Version)" ] || fail "no Version"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description lacks a long description: $description"

# Depends as bare package names: versions, alternatives and architecture qualifiers dropped.
mapfile -t depends < <(field Depends | tr ',|' '\n' | sed 's/(.*)//; s/:.*//; s/ //g' | sed '/^$/d')
depends_on() {
  local d
  for d in "${depends[@]}"; do
    [ "$d" = "$1" ] && return 0
  done
  return 1
}
depends_on fonts-liberation || fail "Depends lacks fonts-liberation: $(field Depends)"
dpkg-query -W fonts-liberation >/dev/null 2>&1 || fail "fonts-liberation is no installed package"

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/kolt2
[ -x "$program" ] || fail "the package holds no executable usr/bin/kolt2"
# Every library the program links directly must come from a package it depends on (the ones those
# pull in are their packages' business). dpkg knows merged-/usr files by either path, so try the one
# ldd gives and its counterpart.
mapfile -t needed < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ ${#needed[@]} -gt 0 ] || fail "readelf found no linked libraries in $program"
checked=0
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
  depends_on "$owner" || fail "kolt2 needs $soname from $owner, which Depends lacks: $(field Depends)"
  checked=$((checked + 1))
done < <(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
[ "$checked" -eq ${#needed[@]} ] || fail "ldd resolved $checked of the ${#needed[@]} linked libraries"

mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
for f in "${files[@]}"; do
  [[ $f != ./* ]] || fail "the package installs outside /usr: $f"
done
check_layout "${files[@]}"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $2 != "root/root" { bad = bad " " $6 } END { exit bad != "" }' ||
  fail "files not owned by root"

# Software centres show the newest release of the metainfo as the installed version.
metainfo=$(echo "$work"/root/usr/share/metainfo/*.metainfo.xml)
release=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$metainfo")
[ "$release" = "$(field Version)" ] ||
  fail "the metainfo's newest release is '$release', the package's version $(field Version)"

dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./postinst
[ -x "$work/postinst" ] || fail "postinst is not executable"
sh -n "$work/postinst" || fail "postinst does not parse"

echo "package OK: $(basename "$deb"), Depends: $(field Depends)"
