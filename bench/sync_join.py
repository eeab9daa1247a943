#!/usr/bin/env python3
"""usage: sync_join.py TEMPLATE RUNS

TEMPLATE is a program folder (lexo_cli in it) whose database holds the large collection with
sync off. Each run copies it as machine A, makes an empty machine B beside it and a fresh
shared folder, then times: A's first round (everything it holds goes out), B joining, and a
day of 1,000 answers on A travelling to B. A copy of A's database file (sqlite3 .backup, cp)
in the same run is the baseline. Prints medians over the runs and sizes in bytes.
"""
import hashlib
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DAY_ANSWERS = 1000
# A day of answers on cards spread over the whole catalogue, each numbered after the card's
# last answer of that kind; plain INSERTs, as the study tables' triggers see every write.
DAY_SQL = """
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d - 1),
numbered AS (SELECT reg_no, ROW_NUMBER() OVER (ORDER BY id) - 1 AS k FROM words WHERE branch_no = 1),
picked AS (SELECT i, reg_no FROM n JOIN numbered ON k = i * 49 %% (SELECT COUNT(*) FROM numbered))
INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq)
SELECT reg_no, 1, '単語', printf('2027-01-02 %%02d:%%02d:%%02d', 8 + i / 3600, i / 60 %% 60, i %% 60),
       CASE i %% 4 WHEN 0 THEN '覚えていた' WHEN 1 THEN '思い出した' WHEN 2 THEN '初めて出会った' ELSE '忘れてた' END,
       1 + COALESCE((SELECT MAX(seq) FROM tests t WHERE t.reg_no = picked.reg_no AND t.branch_no = 1 AND t.kind = '単語'), 0)
FROM picked;
""" % DAY_ANSWERS

# What both machines must agree on, row for row, whatever their local ids.
CONTENT_SQL = [
    "SELECT reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note FROM words ORDER BY reg_no, branch_no",
    "SELECT reg_no, branch_no, kind, done_at, result, seq, mode FROM tests ORDER BY reg_no, branch_no, kind, seq, done_at",
]


class Timer:
    """Wall and CPU time (of the child processes) of the runs of one step."""

    def __init__(self):
        self.wall, self.cpu = [], []

    def run(self, cmd):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        self.wall.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        return out


def cli(base, program, method, *args, timer=None):
    cmd = [os.path.join(program, "lexo_cli"), "--base", base, method, *(json.dumps(a) for a in args)]
    out = timer.run(cmd) if timer else subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    answer = json.loads(out)
    if isinstance(answer, dict) and answer.get("ok") is False:
        sys.exit("%s %s failed: %s" % (base, method, answer))
    return answer


def sqlite(db, sql):
    return subprocess.run(["sqlite3", db, sql], check=True, capture_output=True, text=True).stdout


def counts(db):
    return tuple(int(v) for v in sqlite(db, "SELECT (SELECT COUNT(*) FROM words), (SELECT COUNT(*) FROM tests)").split("|"))


def digest(db):
    h = hashlib.sha256()
    for sql in CONTENT_SQL:
        h.update(sqlite(db, sql).encode())
    return h.hexdigest()


def tree_files(folder):
    """{relative name: size} of the files under the folder."""
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            full = os.path.join(root, f)
            found[os.path.relpath(full, folder)] = os.path.getsize(full)
    return found


def written(before, after):
    """The files a round added or changed (by size) and their bytes."""
    new = {name: size for name, size in after.items() if before.get(name) != size}
    return new, sum(new.values())


def same_collection(a, b, what):
    ca, cb = counts(os.path.join(a, "lexo.db")), counts(os.path.join(b, "lexo.db"))
    same = ca == cb and digest(os.path.join(a, "lexo.db")) == digest(os.path.join(b, "lexo.db"))
    print("  %s: A %d cards / %d records, B %d / %d: %s" % (what, *ca, *cb, "same" if same else "DIFFERENT"))
    if not same:
        sys.exit("machine B does not hold A's collection after %s" % what)


def one_run(template, root, timers, sizes, last, files):
    a, b, shared = (os.path.join(root, n) for n in ("a", "b", "shared"))
    shutil.copytree(template, a)
    shutil.copytree(template, b, ignore=shutil.ignore_patterns("lexo.db*", "lexo_app.log"))
    os.mkdir(shared)
    journal = os.path.join(shared, "mirulen")

    # The baseline: the whole database file copied, as a user would carry it by hand.
    timers["sqlite3 .backup of A's database"].run(["sqlite3", os.path.join(a, "lexo.db"), ".backup " + os.path.join(root, "copy.db")])
    timers["cp of A's database file"].run(["cp", os.path.join(a, "lexo.db"), os.path.join(root, "cp.db")])
    sizes["A's database file"].append(os.path.getsize(os.path.join(a, "lexo.db")))

    cli(a, template, "save_sync_folder", shared)
    last["A first round"] = cli(a, template, "sync_first_machine", timer=timers["A first round (sync on, everything out)"])
    files["A first round"], size = written({}, tree_files(journal))
    sizes["written under mirulen/ by A's first round"].append(size)

    cli(b, template, "bootstrap")
    cli(b, template, "save_sync_folder", shared)
    # Empty: a new program folder starts with the sample cards; with a sync folder set the
    # program no longer puts them back.
    sqlite(os.path.join(b, "lexo.db"), "DELETE FROM words")
    last["B joins"] = cli(b, template, "sync_now", timer=timers["B joins (empty, applies A's files)"])
    same_collection(a, b, "after B joins")

    sqlite(os.path.join(a, "lexo.db"), DAY_SQL)
    before = tree_files(journal)
    last["A day round"] = cli(a, template, "sync_now", timer=timers["A round after %d answers" % DAY_ANSWERS])
    files["A day round"], size = written(before, tree_files(journal))
    sizes["written by A's round after %d answers" % DAY_ANSWERS].append(size)
    last["B day round"] = cli(b, template, "sync_now", timer=timers["B round applying them"])
    same_collection(a, b, "after the day's answers")


def main():
    template, runs = sys.argv[1], int(sys.argv[2])
    timers = {name: Timer() for name in (
        "sqlite3 .backup of A's database", "cp of A's database file", "A first round (sync on, everything out)",
        "B joins (empty, applies A's files)", "A round after %d answers" % DAY_ANSWERS, "B round applying them")}
    sizes = {name: [] for name in (
        "A's database file", "written under mirulen/ by A's first round",
        "written by A's round after %d answers" % DAY_ANSWERS)}
    last, files = {}, {}
    for run in range(runs):
        print("run %d of %d" % (run + 1, runs))
        with tempfile.TemporaryDirectory(prefix="mirulen-sync-join-") as root:
            one_run(template, root, timers, sizes, last, files)

    print("== the last run's rounds")
    for name, answer in last.items():
        print("  %-14s %s" % (name, json.dumps({k: len(v) if k == "skipped" else v for k, v in answer.items()}, ensure_ascii=False)))
        for file, size in sorted(files.get(name, {}).items()):
            print("  %14s %-60s %10d bytes" % ("", file, size))
    print("== times (median of %d runs; on a busy machine the wall time includes waiting for a core)" % runs)
    medians = {}
    for name, t in timers.items():
        medians[name] = statistics.median(t.wall)
        print("  %-45s wall %8.1f ms (min %.1f, max %.1f)  cpu %8.1f ms" % (
            name, medians[name] * 1000, min(t.wall) * 1000, max(t.wall) * 1000, statistics.median(t.cpu) * 1000))
    print("== sizes (bytes)")
    size = {name: statistics.median(v) for name, v in sizes.items()}
    for name, v in size.items():
        print("  %-45s %12d" % (name, v))
    print("== beside the copy of the whole database")
    backup = medians["sqlite3 .backup of A's database"]
    for name in list(timers)[2:]:
        print("  %-45s %6.2f x the .backup time" % (name, medians[name] / backup))
    db = size["A's database file"]
    for name in list(size)[1:]:
        print("  %-45s %8.4f x the database file" % (name, size[name] / db))


if __name__ == "__main__":
    main()
