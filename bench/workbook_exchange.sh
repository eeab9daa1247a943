#!/bin/sh
# Times the Excel workbook exchange beside the CSV one through lexo_cli, in one run on one
# generated catalogue of 50,000 cards: export, import into an empty database, and preview,
# each path's median with the workbook's ratio to its CSV peer.
# usage: bench/workbook_exchange.sh [BUILD_DIR] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
cli=$build/dist/lexo_cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nice cmake --build "$build" -j2 --target lexo_cli >/dev/null
mkdir -p "$work/big" "$work/empty"
"$cli" --base "$work/big" bootstrap >/dev/null
"$cli" --base "$work/empty" bootstrap >/dev/null
python3 "$here/fill_study_db.py" "$work/big/lexo.db" 50000 0

# One untimed export of each kind: the files the imports read, and a warm page cache.
for kind in csv xlsx; do
  file=$("$cli" --base "$work/big" "export_$kind" words | python3 -c 'import json, sys; print(json.load(sys.stdin)["path"])')
  mv "$file" "$work/words.$kind"
done
ls -l "$work/words.csv" "$work/words.xlsx" | awk '{printf "%s: %.1f MB\n", $NF, $5 / 1048576}'

# Each pair: the CSV path first, the workbook second, its ratio printed after them.
pair() {
  python3 "$here/median.py" --ratio "$runs" "$1 CSV" "$2 $work/words.csv$3" "$1 workbook" "$2 $work/words.xlsx$3"
}
python3 "$here/median.py" --ratio "$runs" \
  "export words CSV" "$cli --base $work/big export_csv words" \
  "export words workbook" "$cli --base $work/big export_xlsx words"
empty="sqlite3 $work/empty/lexo.db 'DELETE FROM words' &&"
pair "import into an empty database," "$empty $cli --base $work/empty import_csv" " true"
pair "preview," "$cli --base $work/empty preview_csv" ""
