#!/usr/bin/env python3
"""Fills a study database with a large, realistic catalogue and test history.

usage: fill_study_db.py DB_PATH [CARDS] [RECORDS]

The database must already carry the program's schema (any lexo_cli call creates it).
"""
import random
import sqlite3
import sys

WORDS = ["apple", "river", "borrow", "improve", "ancient", "journey", "silent", "measure",
         "gather", "fortune", "neighbor", "suggest", "weather", "captain", "delight", "explain"]
JA = ["りんご", "川", "借りる", "改善する", "古代の", "旅", "静かな", "測る", "集める", "幸運",
      "隣人", "提案する", "天気", "船長", "喜び", "説明する"]
POS = ["名詞", "動詞", "形容詞", "副詞"]
KINDS = ["単語", "例文"]
LEVELS = ["覚えていた", "思い出した", "初めて出会った", "忘れてた"]


def main():
    path = sys.argv[1]
    cards = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    records = int(sys.argv[3]) if len(sys.argv) > 3 else 300000
    rnd = random.Random(7)
    db = sqlite3.connect(path)
    db.execute("DELETE FROM words")
    db.execute("DELETE FROM tests")
    keys = []
    rows = []
    for i in range(cards):
        k = rnd.randrange(len(WORDS))
        reg = "E%05d" % (i + 1)
        keys.append(reg)
        word = WORDS[k] + ("" if i < len(WORDS) else str(i))
        rows.append((reg, 1, str(rnd.randint(1, 20)) if i % 7 else "", word, POS[k % 4], JA[k] + "、その他の意味",
                     "a meaning of " + word, "This sentence uses the word %s, in context." % word,
                     "これは%sを使った例文です。" % JA[k], "語源のメモ %d" % i,
                     i % 9 == 0, i % 5, "2026-01-01 10:00:00" if i % 5 else "",
                     "2026-01-01 10:00:00", "2026-01-01 10:00:00"))
    db.executemany(
        "INSERT INTO words(reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, checked, "
        "check_count, last_check_at, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
    seqs = {}
    tests = []
    for n in range(records):
        reg = keys[rnd.randrange(len(keys))]
        kind = KINDS[rnd.randrange(2)]
        seq = seqs.get((reg, kind), 0) + 1
        seqs[(reg, kind)] = seq
        day = 1 + n * 365 // records
        tests.append((reg, 1, kind, "2026-%02d-%02d %02d:%02d:00" % (1 + (day - 1) // 31 % 12, 1 + (day - 1) % 28,
                                                                 n % 24, n % 60),
                      LEVELS[rnd.randrange(4)], seq))
    db.executemany("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?,?,?,?,?,?)", tests)
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
