#!/bin/sh
# Start-up on 50,000 cards and 300,000 records: the window from its process start until the
# first screen shows today's counts (median of warm starts under Xvfb), beside the program's
# start without a page (lexo_cli opening the same folder and answering today_plan).
# usage: bench/startup.sh [BUILD_DIR] [RUNS=7]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" -j2 --target lexo_cli lexo_app pages >/dev/null
cp -r "$build/dist/." "$work/"
rm -f "$work/lexo.db" "$work/lexo_app.log"
rm -rf "$work/webview"
printf '[settings]\nspeak_leadin = 0\n' >"$work/lexo_app.ini"
"$work/lexo_cli" bootstrap >/dev/null
python3 "$here/fill_study_db.py" "$work/lexo.db" 50000 300000
echo "catalogue: $(sqlite3 "$work/lexo.db" 'SELECT COUNT(*) FROM words') cards, $(sqlite3 "$work/lexo.db" 'SELECT COUNT(*) FROM tests') records"

echo "== without a page: lexo_cli on the same folder"
python3 "$here/median.py" "$runs" \
  "lexo_cli today_plan" "$work/lexo_cli today_plan" \
  "lexo_cli bootstrap" "$work/lexo_cli bootstrap"
echo "== the window (WebKitGTK under Xvfb)"
MIRULEN_DIST="$build/dist" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- \
  node "$here/../tests/e2e/bench_startup.mjs" "$work" "$runs" 2>/dev/null
