#!/usr/bin/python3
"""Writes a UTF-8 CSV file as an Excel workbook with openpyxl, the way a user's typing would
store it: whole numbers and decimals as numbers, TRUE and FALSE as booleans, the rest as text.

usage: openpyxl_book.py IN.csv OUT.xlsx
"""
import csv
import re
import sys

import openpyxl


def cell(text):
    if re.fullmatch(r"-?(0|[1-9][0-9]{0,14})", text):
        return int(text)
    if re.fullmatch(r"-?[0-9]+\.[0-9]+", text) and repr(float(text)) == text:
        return float(text)
    if text in ("TRUE", "FALSE"):
        return text == "TRUE"
    return text or None


def main():
    book = openpyxl.Workbook()
    sheet = book.active
    with open(sys.argv[1], newline="", encoding="utf-8") as f:
        for row in csv.reader(f):
            sheet.append([cell(c) for c in row])
    # A second sheet after the first: only the first is read.
    book.create_sheet("other").append(["登録NO", "英単語"])
    book.save(sys.argv[2])


main()
