#!/usr/bin/python3
"""Reads a workbook with openpyxl and prints what a reader sees as JSON.

usage: read_workbook.py WORKBOOK

{"sheets": [...], "freeze": "A2", "filter": "A1:L3", "bold": [header cells bold],
 "widths": {"A": 9.7, ...}, "rows": [[cell, ...], ...]} where a cell is null (empty),
 {"n": number} or {"s": text}.
"""
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def cell(c):
    if c.value is None:
        return None
    if c.data_type == "n":
        return {"n": c.value}
    # openpyxl hands back the _xHHHH_ escapes of the file as they stand; a reader following
    # the format (Excel, LibreOffice) turns them into their characters.
    return {"s": unescape(c.value)} if c.data_type == "s" else {c.data_type: str(c.value)}


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    rows = [[cell(c) for c in row] for row in sheet.iter_rows()]
    json.dump({
        "sheets": book.sheetnames,
        "freeze": sheet.freeze_panes,
        "filter": sheet.auto_filter.ref,
        "bold": [bool(c.font.b) for c in sheet[1]],
        "widths": {k: d.width for k, d in sheet.column_dimensions.items()},
        "rows": rows,
    }, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
