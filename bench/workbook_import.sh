#!/bin/sh
# Times import_csv through lexo_cli of a 50,000-card Excel workbook (written by openpyxl)
# against the UTF-8 CSV of the same cards, each into an empty database, and preview_csv of both.
# usage: bench/workbook_import.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cli=$build/dist/lexo_cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nice make -C "$build" -j2 lexo_cli >/dev/null
python3 "$here/gen_word_csv.py" "$work/words.csv" "$work/words_cp932.csv" --rows 50000
/usr/bin/python3 "$here/../tests/unit/lexo_app/exchange/peers/openpyxl_book.py" "$work/words.csv" "$work/words.xlsx"
ls -l "$work/words.csv" "$work/words.xlsx" | awk '{print $5, $9}'
mkdir -p "$work/db"
"$cli" --base "$work/db" bootstrap >/dev/null

empty="sqlite3 $work/db/lexo.db 'DELETE FROM words'"
python3 "$here/median.py" 5 \
  "import_csv CSV, 50,000 cards, empty database" "$empty && $cli --base $work/db import_csv $work/words.csv true" \
  "import_csv workbook, 50,000 cards, empty database" "$empty && $cli --base $work/db import_csv $work/words.xlsx true" \
  "preview_csv CSV, full database" "$cli --base $work/db preview_csv $work/words.csv" \
  "preview_csv workbook, full database" "$cli --base $work/db preview_csv $work/words.xlsx"
