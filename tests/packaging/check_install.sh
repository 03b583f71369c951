#!/usr/bin/env bash
# Installs the packages' components into a scratch DESTDIR under the .debs' prefix and checks what
# a desktop finds there: the program, a launcher that validates and starts it, the icon the
# launcher names, AppStream metadata that validates and points at the launcher, and the udev
# rules; and what a shell user finds: kolt2ctl, its manual page and its bash completion.
#   check_install.sh CMAKE BUILD_DIR PACKAGING_SOURCE_DIR
set -euo pipefail
cmake=$1
build=$2
src=$3
here=$(dirname "$0")
# shellcheck source=tests/packaging/layout.sh
. "$here/layout.sh"

need() {
  command -v "$1" >/dev/null || fail "$1 is missing: install package $2 (scripts/setup.sh does)"
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need xmllint libxml2-utils
need man man-db

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for component in kolt2 kolt2ctl; do
  DESTDIR="$work/root" "$cmake" --install "$build" --component "$component" --prefix /usr \
    >"$work/log" 2>&1 || { cat "$work/log"; fail "cmake --install of $component failed"; }
done
prefix=$work/root/usr

mapfile -t files < <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
extra=$(cd "$work/root" && find . ! -type d ! -path './usr/*')
[ -z "$extra" ] || fail "installed outside the prefix: $extra"
check_layout "${files[@]}"

for name in kolt2 kolt2ctl; do
  program=$prefix/bin/$name
  [ -x "$program" ] || fail "bin/$name is not executable"
  [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ] ||
    fail "bin/$name is not a program"
  if readelf -d "$program" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "bin/$name carries a run path: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
  fi
done

# The manual page renders without a warning and documents every command the program knows.
page=$prefix/share/man/man1/kolt2ctl.1.gz
gzip -t "$page" || fail "$page is not gzip"
report=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/page") || fail "man: $report"
[ -z "$report" ] || fail "man warns about kolt2ctl.1: $report"
for command in list status set test-square calibrate mark-offset backup restore; do
  grep -q "^       $command" "$work/page" || grep -q "kolt2ctl $command" "$work/page" ||
    fail "the manual page does not document $command"
done
# The completion is a bash script that defines the completion of kolt2ctl.
completion=$prefix/share/bash-completion/completions/kolt2ctl
bash -n "$completion" || fail "$completion does not parse"
bash -c ". '$completion' && complete -p kolt2ctl" >/dev/null || fail "$completion completes nothing"

desktop=$(echo "$prefix"/share/applications/*.desktop)
app_id=$(basename "$desktop" .desktop)
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
if grep -Eq '(error|warning):' <<<"$report"; then
  fail "desktop-file-validate: $report"
fi
# The program takes no arguments, so the launcher must pass none (no %f or %u either).
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = kolt2 ] || fail "Exec= should start kolt2 with no arguments, not: $exec_line"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = "$app_id" ] || fail "Icon=$icon is not the application id $app_id"
svg=$prefix/share/icons/hicolor/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "the launcher's icon $icon has no scalable/apps/$icon.svg"
xmllint --noout "$svg" || fail "$svg is not well-formed XML"
[ "$(xmllint --xpath 'local-name(/*)' "$svg")" = svg ] || fail "$svg is not an SVG document"
[ -n "$(xmllint --xpath 'string(/*/@viewBox)' "$svg")" ] ||
  fail "$svg has no viewBox, so it cannot scale to the sizes a desktop asks for"

metainfo=$(echo "$prefix"/share/metainfo/*.metainfo.xml)
[ "$(basename "$metainfo")" = "$app_id.metainfo.xml" ] ||
  fail "metainfo $(basename "$metainfo") is not named after the launcher $app_id"
report=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || fail "appstreamcli: $report"
component_id=$(xmllint --xpath 'string(/component/id)' "$metainfo")
[ "$component_id" = "$app_id" ] || fail "metainfo id $component_id is not $app_id"
launchable=$(xmllint --xpath 'string(/component/launchable[@type="desktop-id"])' "$metainfo")
[ "$launchable" = "$app_id.desktop" ] || fail "metainfo launchable $launchable is not $app_id.desktop"
binary=$(xmllint --xpath 'string(/component/provides/binary)' "$metainfo")
[ -x "$prefix/bin/$binary" ] || fail "metainfo provides binary $binary, which is not installed"
# The tree as a software centre reads it: metainfo, launcher and icon together.
report=$(appstreamcli validate-tree --no-net --strict "$work/root" 2>&1) ||
  fail "appstreamcli validate-tree: $report"

# The rules' content is checked by udev_rules_test.py on the source file; here only that the very
# same file arrives where udev reads it.
rules=$(echo "$prefix"/lib/udev/rules.d/*.rules)
cmp -s "$rules" "$src/$(basename "$rules")" || fail "installed $rules differs from the source file"

echo "install layout OK: ${files[*]}"
