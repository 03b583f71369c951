#!/usr/bin/env bash
# Keeps the translations current with the code.
#   scripts/po.sh            writes po/kolt2.pot from the texts the code marks with
#                            Translatable("..."), then merges it into every po/<language>.po
#                            (new texts come in untranslated, changed ones as fuzzy, which the
#                            programs show in English until a translator has looked at them)
#   scripts/po.sh stats      each language's count of translated, fuzzy and untranslated texts
# A new language: msginit --no-translator --locale=LL --input=po/kolt2.pot --output=po/LL.po
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = stats ]; then
  for po in po/*.po; do
    printf '%-8s ' "$(basename "$po" .po)"
    msgfmt --statistics --output-file=/dev/null "$po" 2>&1
  done
  exit 0
fi
po/make_template.sh . po/kolt2.pot
for po in po/*.po; do
  [ -e "$po" ] || continue
  msgmerge --quiet --update --backup=none "$po" po/kolt2.pot
done
echo "po/kolt2.pot and $(ls po/*.po 2>/dev/null | wc -l) catalogs are current"
