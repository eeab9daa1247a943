#!/bin/sh
# Catalogue speed on 50,000 cards and 300,000 test records: lexo_cli beside the sqlite3 shell
# and a plain Python import in the same run, then the page's own bridge calls in the real
# window under Xvfb. usage: bench/catalogue_speed.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" -j2 --target lexo_cli lexo_app pages >/dev/null
python3 "$here/catalogue_speed.py" "$build" "$work"
echo "== in the window (bridge calls timed in the page)"
MIRULEN_DIST="$build/dist" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- \
  node "$here/../tests/e2e/bench_bridge.mjs" "$work/study/lexo.db" 2>/dev/null
