#!/bin/sh
# Times the Excel workbook exchange beside the CSV one through lexo_cli, in one run on one
# generated catalogue of 50,000 cards: the median of each path and its ratio to export_csv.
# To time another path (a workbook import, say), add its LABEL COMMAND pair to the list
# below; a CSV and a workbook of the catalogue lie ready as $work/words.csv and .xlsx.
# usage: bench/workbook_exchange.sh [BUILD_DIR] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
cli=$build/dist/lexo_cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nice cmake --build "$build" -j2 --target lexo_cli >/dev/null
mkdir -p "$work/big"
"$cli" --base "$work/big" bootstrap >/dev/null
python3 "$here/fill_study_db.py" "$work/big/lexo.db" 50000 0

# One untimed export of each kind: the files for other paths, and a warm page cache.
for kind in csv xlsx; do
  file=$("$cli" --base "$work/big" "export_$kind" words | python3 -c 'import json, sys; print(json.load(sys.stdin)["path"])')
  mv "$file" "$work/words.$kind"
done
ls -l "$work/words.csv" "$work/words.xlsx" | awk '{printf "%s: %.1f MB\n", $NF, $5 / 1048576}'

python3 "$here/median.py" --ratio "$runs" \
  "export_csv words (50,000 cards)" "$cli --base $work/big export_csv words" \
  "export_xlsx words (50,000 cards)" "$cli --base $work/big export_xlsx words"
