#!/bin/sh
# Times the study data paths on 50,000 cards and 300,000 test records: in-process
# (Google Benchmark), end to end through lexo_cli, and the sqlite3 shell doing the same reads.
# usage: bench/study_data.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cli=$build/dist/lexo_cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nice make -C "$build" -j2 lexo_cli study_bench >/dev/null
"$cli" --base "$work" bootstrap >/dev/null
python3 "$here/fill_study_db.py" "$work/lexo.db" 50000 300000
echo "catalogue: $(sqlite3 "$work/lexo.db" 'SELECT COUNT(*) FROM words') cards, $(sqlite3 "$work/lexo.db" 'SELECT COUNT(*) FROM tests') records"

MIRULEN_BENCH_BASE=$work "$build/bench/study_bench" --benchmark_filter=. 2>/dev/null | grep -E 'median|Benchmark'

latest="SELECT t.reg_no, t.branch_no, t.kind, t.result, t.done_at FROM tests t JOIN (SELECT MAX(id) AS id FROM tests GROUP BY reg_no, branch_no, kind) newest ON t.id = newest.id;"
cards="SELECT * FROM words ORDER BY reg_no, branch_no;"
python3 "$here/median.py" 7 \
  "lexo_cli list_words" "$cli --base $work list_words" \
  "lexo_cli list_words q=river1" "$cli --base $work list_words river1" \
  "lexo_cli test_start ぜんぶ 登録No順" "$cli --base $work test_start 単語 登録No順 ぜんぶ" \
  "lexo_cli test_start 覚えていた以外 ランダム" "$cli --base $work test_start 単語 ランダム 覚えていた以外" \
  "lexo_cli test_start 復習 忘れそうな順" "$cli --base $work test_start 単語 忘れそうな順 復習" \
  "lexo_cli test_answer" "$cli --base $work test_answer E00001 1 単語 覚えていた" \
  "sqlite3 -json cards + latest" "sqlite3 -json $work/lexo.db \"$cards\" \"$latest\""
