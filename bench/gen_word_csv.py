#!/usr/bin/env python3
"""Writes a realistic word CSV of about the given size (default 7 MB) for the import benchmark.

usage: gen_word_csv.py OUT_UTF8 OUT_CP932 [MEGABYTES | --rows N]

Mixed Japanese and English cells; some cells quoted because they hold commas, quotes or
line breaks. The CP932 file holds the same cards.
"""
import csv
import io
import random
import sys

HEADER = ["登録NO", "枝番", "レベル", "英単語", "品詞", "意味(日本語)", "意味(英語)", "例文(英語)", "例文(日本語)", "解説"]
WORDS = ["apple", "river", "borrow", "improve", "ancient", "journey", "silent", "measure", "gather", "fortune"]
JA = ["りんご", "川", "借りる", "改善する", "古代の", "旅", "静かな", "測る", "集める", "幸運"]
POS = ["名詞", "動詞", "形容詞", "副詞", "句動詞"]


def main():
    out_utf8, out_cp932 = sys.argv[1], sys.argv[2]
    rows_wanted = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--rows" else None
    target = None if rows_wanted else int(float(sys.argv[3] if len(sys.argv) > 3 else 7) * 1024 * 1024)
    rnd = random.Random(11)
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\r\n")
    w.writerow(HEADER)
    i = 0
    size = 0  # bytes of the UTF-8 file so far
    while (i < rows_wanted) if rows_wanted else (size < target):
        i += 1
        k = rnd.randrange(len(WORDS))
        word = "%s%d" % (WORDS[k], i)
        note = "語源のメモ %d。" % i
        if i % 5 == 0:
            note += "\n二行目の解説, with a comma"
        if i % 11 == 0:
            note += ' and "quotes"'
        w.writerow(["E%06d" % i, 1 + i % 3, rnd.randint(1, 20) if i % 6 else "", word, POS[k % 5],
                    "%s、%sのような意味" % (JA[k], JA[(k + 3) % 10]), "a meaning of %s, used often" % word,
                    "This sentence shows how to use %s in a long example, which is quite typical." % word,
                    "これは%sを使った長めの例文で、ごく典型的なものです。" % JA[k], note])
        if i % 256 == 0:
            size = len(buf.getvalue().encode("utf-8"))
    text = buf.getvalue()
    with open(out_utf8, "wb") as f:
        f.write(text.encode("utf-8"))
    with open(out_cp932, "wb") as f:
        f.write(text.encode("cp932"))
    print("%d cards, %.1f MB UTF-8" % (i, len(text.encode("utf-8")) / 1048576))


if __name__ == "__main__":
    main()
