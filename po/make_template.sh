#!/bin/sh
# Writes the translators' template: every text the code marks with Translatable("...") in the
# parts of the program that the window shows (not kolt2ctl, which speaks English, nor the tests).
#   po/make_template.sh SOURCE_DIR OUTPUT.pot
# Used by scripts/po.sh, which writes po/kolt2.pot, and by the test that checks it is current.
set -eu
source_dir=$1
output=$2
cd "$source_dir"
# Sorted the same way everywhere, so the template's order depends on the code alone.
find common exchange tuning serial connections window ui -type f \( -name '*.cpp' -o -name '*.h' \) |
  LC_ALL=C sort >"$output.files"
xgettext --language=C++ --from-code=UTF-8 --keyword --keyword=Translatable \
  --add-comments=TRANSLATORS: --add-location=file --package-name=KOLT2 \
  --msgid-bugs-address=https://example.org/kolt2 \
  --files-from="$output.files" --output="$output"
rm -f "$output.files"
