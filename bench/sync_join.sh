#!/bin/sh
# Joining a study shared through a folder, on 50,000 cards and 300,000 records: machine A
# turns sync on and writes everything it holds, an empty machine B joins the same folder,
# then a day of 1,000 answers on A goes to B; times, the bytes written under mirulen/, and a
# copy of A's database file (sqlite3 .backup, cp) in the same run as the baseline.
# usage: bench/sync_join.sh [BUILD_DIR] [RUNS=3]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" -j2 --target lexo_cli >/dev/null
template="$work/template"
mkdir "$template"
cp -r "$build/dist/." "$template/"
rm -rf "$template/lexo.db" "$template/lexo_app.log" "$template/webview"
printf '[settings]\nspeak_leadin = 0\n' >"$template/lexo_app.ini"
"$template/lexo_cli" bootstrap >/dev/null
python3 "$here/fill_study_db.py" "$template/lexo.db" 50000 300000
echo "machine A: $(sqlite3 "$template/lexo.db" 'SELECT COUNT(*) FROM words') cards, $(sqlite3 "$template/lexo.db" 'SELECT COUNT(*) FROM tests') records"
python3 "$here/sync_join.py" "$template" "$runs"
