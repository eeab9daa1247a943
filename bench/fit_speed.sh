#!/bin/sh
# Fitting the memory model to 300,000 records: ours beside the FSRS project's optimizer on the
# same histories, median of 3, with the held-out figures of both fits. Two files: the catalogue
# benchmarks' file (fill_study_db.py: grades drawn at random, days that sometimes run
# backwards, so nothing to learn beyond the share recalled) and a simulated learner of the same
# size whose memory follows parameters of its own.
# usage: bench/fit_speed.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
tool=$build/tests/peers/memory_fit_peer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nice cmake --build "$build" -j2 --target lexo_cli memory_fit_peer >/dev/null
"$build/dist/lexo_cli" --base "$work" bootstrap >/dev/null
python3 "$here/fill_study_db.py" "$work/lexo.db" 50000 300000
learner="0.1,0.5,0.8,8.2956,6.4133,0.8334,3.0194,0.001,1.2,0.35,0.796,1.0,0.0614,0.2629,1.6483,0.6014,1.8729,0.5425,0.0912,0.0658,0.45"
"$tool" simulate "$work/learner.db" 31 8550 365 "$learner" >/dev/null
node "$here/../tests/peers/fit_speed.mjs" "$tool" 3 "fill_study_db=$work/lexo.db" "simulated=$work/learner.db"
