#!/usr/bin/env python3
"""Catalogue speed on 50,000 cards and 300,000 test records, each figure beside its peer
measured in the same run.

usage: catalogue_speed.py BUILD_DIR WORK_DIR

lexo_cli list_words of every card vs the sqlite3 shell's JSON of the same reads; import_csv of
60,000 UTF-8 rows vs the shell's .import and vs a plain Python import; lexo_cli ping's time and
peak memory beside the shell's start.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 7

LATEST = ("SELECT t.reg_no, t.branch_no, t.kind, t.result, t.done_at FROM tests t JOIN "
          "(SELECT MAX(id) AS id FROM tests GROUP BY reg_no, branch_no, kind) newest ON t.id = newest.id;")
CARDS = "SELECT * FROM words ORDER BY reg_no, branch_no;"
SHELL_IMPORT = """CREATE TABLE w("登録NO" TEXT, "枝番" INTEGER, "レベル" TEXT, "英単語" TEXT, "品詞" TEXT,
  "意味(日本語)" TEXT, "意味(英語)" TEXT, "例文(英語)" TEXT, "例文(日本語)" TEXT, "解説" TEXT);
CREATE UNIQUE INDEX ux_w ON w("登録NO", "枝番");
.import --csv --skip 1 {csv} w
"""


def timed(cmd, before=None):
    """Median wall time (ms) and the largest peak RSS (MB) of RUNS runs of a shell command."""
    times = []
    for _ in range(RUNS):
        if before:
            subprocess.run(before, shell=True, check=True, stdout=subprocess.DEVNULL)
        start = time.perf_counter()
        subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    if before:
        subprocess.run(before, shell=True, check=True, stdout=subprocess.DEVNULL)
    return statistics.median(times), peak_mb(cmd)


def peak_mb(cmd):
    """The command's own peak RSS. A child forked from this Python process would count the
    Python image it started as, so the small /usr/bin/time forks and reports it instead."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd], check=True, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    return int(out.strip().splitlines()[-1]) / 1024


def pair(label, ours, peer, peer_label):
    ratio = ours[0] / peer[0]
    print("%-52s %8.1f ms   %-34s %8.1f ms   ratio %.2fx" % (label, ours[0], peer_label, peer[0], ratio))


def main():
    build, work = sys.argv[1], sys.argv[2]
    cli = os.path.join(build, "dist", "lexo_cli")
    base = os.path.join(work, "study")
    os.makedirs(base, exist_ok=True)
    subprocess.run([cli, "--base", base, "bootstrap"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([sys.executable, os.path.join(HERE, "fill_study_db.py"), os.path.join(base, "lexo.db"),
                    "50000", "300000"], check=True)
    db = os.path.join(base, "lexo.db")

    print("== %d runs each, medians" % RUNS)
    ours = timed("%s --base %s list_words" % (cli, base))
    shell = timed('sqlite3 -json %s "%s" "%s"' % (db, CARDS, LATEST))
    pair("lexo_cli list_words (every card)", ours, shell, "sqlite3 -json cards + latest")

    csv_utf8, csv_cp932 = os.path.join(work, "words_utf8.csv"), os.path.join(work, "words_cp932.csv")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_word_csv.py"), csv_utf8, csv_cp932, "--rows", "60000"],
                   check=True, stdout=subprocess.DEVNULL)
    imp = os.path.join(work, "import")
    os.makedirs(imp, exist_ok=True)
    subprocess.run([cli, "--base", imp, "bootstrap"], check=True, stdout=subprocess.DEVNULL)
    empty = os.path.join(work, "empty.db")
    shutil.copy(os.path.join(imp, "lexo.db"), empty)
    subprocess.run(["sqlite3", empty, "DELETE FROM words"], check=True)
    reset = "cp %s %s/lexo.db" % (empty, imp)
    ours = timed("%s --base %s import_csv %s true" % (cli, imp, csv_utf8), before=reset)
    with open(os.path.join(work, "shell.sql"), "w") as f:
        f.write(SHELL_IMPORT.format(csv=csv_utf8))
    shell_db = os.path.join(work, "shell.db")
    shell = timed("sqlite3 %s < %s/shell.sql" % (shell_db, work), before="rm -f " + shell_db)
    python = timed("%s %s/python_import.py %s/lexo.db %s" % (sys.executable, HERE, imp, csv_utf8), before=reset)
    pair("lexo_cli import_csv, 60,000 UTF-8 rows, empty db", ours, shell, "sqlite3 .import --csv")
    print("%-52s %8.1f ms   %-34s %8.1f ms   Python / ours %.2fx" % (
        "lexo_cli import_csv, 60,000 UTF-8 rows, empty db", ours[0], "Python csv + sqlite3", python[0],
        python[0] / ours[0]))

    ping = timed("%s --base %s ping" % (cli, base))
    shell_start = timed("sqlite3 %s 'SELECT 1'" % db)
    libs = subprocess.run("ldd %s | wc -l" % cli, shell=True, capture_output=True, text=True).stdout.strip()
    print("%-52s %8.1f ms, peak %.1f MB, %s shared libraries   (sqlite3 start: %.1f ms, %.1f MB)" % (
        "lexo_cli ping", ping[0], ping[1], libs, shell_start[0], shell_start[1]))


if __name__ == "__main__":
    main()
