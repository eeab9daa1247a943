#!/bin/sh
# Times the word CSV paths end to end through lexo_cli on a generated 7 MB file: first-run
# seeding (UTF-8 and CP932), import_csv on an empty and on a full database (once more passing
# over words already there under another number), preview_csv and
# import_csv_mapped with the proposed matching on the same file, the sqlite3 shell's
# .import of the same file into a table of the same columns and unique index, and export_csv
# of 50,000 cards and of 300,000 test records.
# usage: bench/csv_exchange.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cli=$build/dist/lexo_cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nice make -C "$build" -j2 lexo_cli >/dev/null
python3 "$here/gen_word_csv.py" "$work/words_utf8.csv" "$work/words_cp932.csv" 7

# One program folder per encoding, its seed in _internal; each run starts from an empty database.
for enc in utf8 cp932; do
  mkdir -p "$work/seed_$enc/_internal"
  cp "$work/words_$enc.csv" "$work/seed_$enc/_internal/初期単語.csv"
done
mkdir -p "$work/imp"
"$cli" --base "$work/imp" bootstrap >/dev/null
sqlite3 "$work/imp/lexo.db" "DELETE FROM words"

cat > "$work/shell.sql" <<SQL
CREATE TABLE w("登録NO" TEXT, "枝番" INTEGER, "レベル" TEXT, "英単語" TEXT, "品詞" TEXT, "意味(日本語)" TEXT,
  "意味(英語)" TEXT, "例文(英語)" TEXT, "例文(日本語)" TEXT, "解説" TEXT);
CREATE UNIQUE INDEX ux_w ON w("登録NO", "枝番");
.import --csv --skip 1 $work/words_utf8.csv w
SQL

python3 "$here/median.py" 5 \
  "seeding, UTF-8 (lexo_cli ping)" "rm -f $work/seed_utf8/lexo.db && $cli --base $work/seed_utf8 ping" \
  "seeding, CP932 (lexo_cli ping)" "rm -f $work/seed_cp932/lexo.db && $cli --base $work/seed_cp932 ping" \
  "import_csv UTF-8, empty database" "sqlite3 $work/imp/lexo.db 'DELETE FROM words' && $cli --base $work/imp import_csv $work/words_utf8.csv true" \
  "import_csv CP932, full database (all updates)" "$cli --base $work/imp import_csv $work/words_cp932.csv true" \
  "import_csv CP932, full database, same words checked" "$cli --base $work/imp import_csv $work/words_cp932.csv true false" \
  "preview_csv CP932, full database" "$cli --base $work/imp preview_csv $work/words_cp932.csv" \
  "import_csv_mapped UTF-8, empty database" "sqlite3 $work/imp/lexo.db 'DELETE FROM words' && $cli --base $work/imp import_csv_mapped $work/words_utf8.csv" \
  "import_csv_mapped CP932, full database (all updates)" "$cli --base $work/imp import_csv_mapped $work/words_cp932.csv" \
  "sqlite3 .import --csv, empty table" "rm -f $work/shell.db && sqlite3 $work/shell.db < $work/shell.sql" \
  "lexo_cli ping on an existing database" "$cli --base $work/seed_utf8 ping"

# Exports on the study benchmark's catalogue.
mkdir -p "$work/big"
"$cli" --base "$work/big" bootstrap >/dev/null
python3 "$here/fill_study_db.py" "$work/big/lexo.db" 50000 300000
python3 "$here/median.py" 5 \
  "export_csv words (50,000 cards)" "$cli --base $work/big export_csv words" \
  "export_csv tests (300,000 records)" "$cli --base $work/big export_csv tests"
