#!/usr/bin/env bash
# Runs every fuzz target built by `scripts/build.sh fuzz`.
#   scripts/fuzz.sh --seconds N    each target for N seconds (CI smoke run)
#   scripts/fuzz.sh --runs N       each target for N inputs
# Crashing inputs are written to build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time=10)
case "${1:-}" in
  --seconds) limit=(-max_total_time="$2") ;;
  --runs) limit=(-runs="$2") ;;
  "") ;;
  *) echo "usage: $0 [--seconds N | --runs N]" >&2; exit 2 ;;
esac
shopt -s nullglob
targets=(build/fuzz/fuzz/*_fuzzer)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets; run scripts/build.sh fuzz" >&2; exit 1; }
for t in "${targets[@]}"; do
  name=$(basename "$t")
  seeds=fuzz/corpus/${name%_fuzzer}
  work=build/fuzz/corpus/$name
  findings=build/fuzz/findings/$name
  mkdir -p "$work" "$findings"
  echo "-- $name ${limit[*]}"
  "$t" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$findings/" "$work" \
    $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | grep -E '^(stat::number_of_executed_units|==|SUMMARY|#.*DONE)' || true
  if [ -n "$(ls -A "$findings")" ]; then
    echo "fuzz target $name found crashing inputs in $findings" >&2
    exit 1
  fi
done
