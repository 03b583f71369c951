#!/bin/sh
# The translators' files are current with the code:
#  * po/kolt2.pot is what the extraction tool makes from the code now (scripts/po.sh remakes it);
#  * every po/<language>.po passes msgfmt --check: its format strings match the English ones and
#    its header is sound.
#   tests/window/po_check.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2
mkdir -p "$work"
"$source_dir/po/make_template.sh" "$source_dir" "$work/kolt2.pot"
# The creation date is the only line that changes on every run.
if ! diff -u --ignore-matching-lines='^"POT-Creation-Date:' "$source_dir/po/kolt2.pot" \
  "$work/kolt2.pot"; then
  echo "po/kolt2.pot is stale: run scripts/po.sh and commit the result" >&2
  exit 1
fi
status=0
for po in "$source_dir"/po/*.po; do
  if ! msgfmt --check --output-file=/dev/null "$po"; then
    echo "$po fails msgfmt --check" >&2
    status=1
  fi
done
exit $status
