#!/usr/bin/env python3
"""The word CSV import written plainly in Python, as the peer of lexo_cli import_csv.

usage: python_import.py DB_PATH CSV_PATH

Same rules: decode (UTF-8 with or without BOM, else CP932), header by name, trim every cell,
look the card key up, insert or update, one transaction.
"""
import csv
import io
import sqlite3
import sys
import time

COLS = ["登録NO", "枝番", "レベル", "英単語", "品詞", "意味(日本語)", "意味(英語)", "例文(英語)", "例文(日本語)", "解説"]


def decode(raw):
    if raw.startswith(b"\xef\xbb\xbf"):
        return raw[3:].decode("utf-8")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp932")


def main():
    db_path, csv_path = sys.argv[1], sys.argv[2]
    text = decode(open(csv_path, "rb").read())
    rows = csv.reader(io.StringIO(text, newline=""))
    header = [h.strip() for h in next(rows)]
    at = {name: header.index(name) for name in COLS if name in header}
    db = sqlite3.connect(db_path, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    now = time.strftime("%Y-%m-%d %H:%M:%S")
    added = updated = 0
    for row in rows:
        cell = {name: (row[i].strip() if i < len(row) else "") for name, i in at.items()}
        reg = cell.get("登録NO", "")
        if not reg:
            continue
        branch = int(cell.get("枝番") or 1)
        texts = [cell.get(c, "") for c in COLS[2:]]
        found = db.execute("SELECT id FROM words WHERE reg_no = ? AND branch_no = ?", (reg, branch)).fetchone()
        if found:
            db.execute("UPDATE words SET level = ?, word = ?, pos = ?, ja = ?, en = ?, ex_en = ?, ex_ja = ?, note = ?, "
                       "updated_at = ? WHERE id = ?", texts + [now, found[0]])
            updated += 1
        else:
            db.execute("INSERT INTO words(reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, checked, "
                       "check_count, last_check_at, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,0,0,'',?,?)",
                       [reg, branch] + texts + [now, now])
            added += 1
    db.execute("COMMIT")
    print("added %d, updated %d" % (added, updated))


if __name__ == "__main__":
    main()
