/*
 * Builds small workbooks in memory from pieces of sheet XML and compares what the reader makes of
 * them with the exact CSV text or the exact refusal message. Book holds the pieces that vary and
 * wraps them in the fixed parts of a workbook; the helpers of zip_builder.h then pack the parts,
 * and some cases alter the finished bytes. Good workbooks go straight to workbook_text, one of
 * them also through the preview. Bad ones are written to a file and sent through all three import
 * paths, with the word table checked after each.
 */
#include "lexo_app/exchange/workbook/workbook.h"

#include "core/paths.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/csv_mapped.h"
#include "lexo_app/exchange/workbook/workbook_sheet.h"
#include "study_fixture.h"
#include "zip_builder.h"

namespace lexo::testing {
namespace {

// Starts with a space because it is appended directly to an element name, as in "<worksheet" + NS.
const std::string NS = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                       R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// XML allows nothing before the declaration, so it comes first in each part built here.
const std::string XML_DECL = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// Ends in a slash; the kind of relationship, "worksheet" or "sharedStrings", is appended.
const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The parts of a workbook whose first sheet lies in sheet2.xml, so that only the list of
// sheets and the relationships lead to it.
struct Book {
  std::string sheet_data;  // the rows
  std::string strings;     // <si> items, none when empty
  std::string sheet_tail;  // after <sheetData>: merged areas
  // The first sheet listed is rId7, which the relationships send to sheet2.xml. A reader that went
  // by file name or by the lowest sheetId would land in sheet1.xml and return "wrong sheet".
  std::string workbook_sheets =
      R"(<sheet name="単語" sheetId="2" r:id="rId7"/><sheet name="other" sheetId="1" r:id="rId1"/>)";

  std::string sheet_xml() const {
    // Merged areas come after the rows they affect, so a reader going front to back meets the
    // covered cells before it learns that they are covered.
    return XML_DECL + "<worksheet" + NS + "><sheetData>" + sheet_data + "</sheetData>" + sheet_tail + "</worksheet>";
  }
  ZipEntries entries() const {
    // The two worksheet targets are written differently on purpose of coverage:
    // "worksheets/sheet1.xml" is relative to xl/, "/xl/worksheets/sheet2.xml" starts at the root
    // of the archive. Both forms have to resolve.
    ZipEntries e = {
        {"xl/workbook.xml", XML_DECL + "<workbook" + NS + "><sheets>" + workbook_sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         XML_DECL + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
             R"(<Relationship Id="rId1" Type=")" + REL + R"(worksheet" Target="worksheets/sheet1.xml"/>)" +
             R"(<Relationship Id="rId7" Type=")" + REL + R"(worksheet" Target="/xl/worksheets/sheet2.xml"/>)" +
             R"(<Relationship Id="rId3" Type=")" + REL + R"(sharedStrings" Target="sharedStrings.xml"/>)" +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml",
         XML_DECL + "<worksheet" + NS +
             R"(><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row></sheetData></worksheet>)"},
        {"xl/worksheets/sheet2.xml", sheet_xml()},
    };
    // The relationship to sharedStrings.xml is there even when this part is left out, so a
    // workbook without shared strings must still read.
    if (!strings.empty()) e.push_back({"xl/sharedStrings.xml", XML_DECL + "<sst" + NS + ">" + strings + "</sst>"});
    return e;
  }
  std::string zip() const { return zip_of(entries()); }
};

// The text goes in unescaped: callers pass text that is already valid inside XML.
std::string inline_cell(const std::string& ref, const std::string& text) {
  return R"(<c r=")" + ref + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
}

TEST(Workbook, CellsReadAsASpreadsheetShowsThem) {
  Book book;
  // Cells refer to these by position, from 0. Item 1 joins its runs and leaves out the phonetic
  // text ルビ. In item 2, _x000D_ is an escaped carriage return that merges with the line feed after
  // it, and _x005F_ is an escaped underscore, so "_x0041_" must remain as text and not become "A".
  book.strings =
      "<si><t>plain</t></si>"
      R"(<si><r><t xml:space="preserve">rich </t></r><r><rPr><b/></rPr><t>runs</t></r>)"
      R"(<rPh sb="0" eb="4"><t>ルビ</t></rPh><phoneticPr fontId="1"/></si>)"
      "<si><t>line_x000D_\nbreak, \"q\" _x005F_x0041_</t></si>"
      "<si><t>日本語</t></si>";
  book.sheet_data =
      // shared and inline strings, numbers, booleans; a cell of tabs that no separator guess may split
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)"
      R"(<c r="B1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c>)"
      R"(<c r="C1"><v>12</v></c><c r="D1" t="n"><v>1.2E1</v></c><c r="E1"><v>0.1</v></c>)"
      R"(<c r="F1"><v>1E+20</v></c><c r="G1"><v>-0</v></c><c r="H1"><v>1E-7</v></c>)"
      R"(<c r="I1" t="b"><v>1</v></c><c r="J1" t="b"><v>0</v></c><c r="K1" t="s"><v>1</v></c>)" +
      inline_cell("L1", "a\tb\tc\td") +
      "</row>"
      // row 2 absent; formulas by their cached value, one with none; a missing cell (D3);
      // cells without a reference follow the one before
      R"(<row r="3"><c r="A3"><f>1+1</f><v>2</v></c><c r="B3" t="str"><f>"te"&amp;"xt"</f><v>text</v></c>)"
      R"(<c r="C3" t="e"><v>#N/A</v></c><c r="E3" t="s"><v>2</v></c><c t="s"><v>3</v></c><c><f>A1</f></c></row>)"
      // A4:B5 merged: only its top-left cell reads; C4 and C5 lie outside
      "<row r=\"4\">" +
      inline_cell("A4", "top") + inline_cell("B4", "covered") + inline_cell("C4", "after") + "</row>" +
      "<row r=\"5\">" + inline_cell("A5", "covered") + inline_cell("C5", "x") + "</row>" +
      // an empty row, and one of only empty cells
      R"(<row r="6"/><row r="7"><c r="A7" s="1"/><c r="B7" t="inlineStr"><is><t></t></is></c></row>)";
  book.sheet_tail = R"(<mergeCells count="1"><mergeCell ref="A4:B5"/></mergeCells>)";

  // Seven sheet rows give four lines, as absent and empty rows leave none. Numbers are written out
  // without exponents, and -0 loses its sign. The missing D3 keeps its place as an empty field,
  // while the formula without a value at the end of row 3 leaves no trailing comma. Covered cells
  // read as empty, hence "top,,after".
  EXPECT_EQ(workbook_text(book.zip()),
            "plain,inline,12,12,0.1,100000000000000000000,0,0.0000001,TRUE,FALSE,rich runs,a\tb\tc\td\n"
            "2,text,#N/A,,\"line\nbreak, \"\"q\"\" _x0041_\",日本語\n"
            "top,,after\n"
            ",,x\n");

  // Through the preview: the cells stand as they are, comma-separated whatever they hold.
  ProgramDir dir;
  const Collection col(dir.path() / "lexo.db", default_settings(dir.path()));
  const auto path = dir.path() / "cells.xlsx";
  core::write_file(path, book.zip());
  // With false as the last argument the first sheet row counts as data: rows[0] below is row 1,
  // not a header.
  json r = preview_csv(col, path.string(), nullptr, nullptr, false);
  EXPECT_EQ(r["encoding"], "Excel ブック");
  EXPECT_EQ(r["separator"], ",");
  // Columns A to L of row 1, the widest row.
  EXPECT_EQ(r["columns"].size(), 12u);
  EXPECT_EQ(r["rows"][0][11], "a\tb\tc\td");
  // Cell E3, in the second row that has text. The doubled quotes of the CSV form are single again.
  EXPECT_EQ(r["rows"][1][4], "line\nbreak, \"q\" _x0041_");
}

TEST(Workbook, TwoHundredColumnsReadStoredOrDeflated) {
  Book book;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    // No cell has a reference, so the first must fall in column A and each later one a column
    // further right.
    book.sheet_data += "<c><v>" + std::to_string(i) + "</v></c>";
    expected += (i ? "," : "") + std::to_string(i);
  }
  // Column GR is the 200th; a cell without text further right, as formatting leaves, is no column.
  book.sheet_data = R"(<row r="1">)" + book.sheet_data + R"(<c r="XFD1" s="1"/></row>)";
  expected += "\n";
  EXPECT_EQ(workbook_text(book.zip()), expected);
  // The same parts through the writer that stores entries uncompressed, where zip() uses
  // libarchive's; both must give the same text.
  EXPECT_EQ(workbook_text(zip_with_method(book.entries(), "", 0, "")), expected);
}

class BadWorkbook : public StudyTest {
 protected:
  std::filesystem::path file(const std::string& bytes) {
    // Each call writes to the same path, so a returned path holds the newest bytes only. Use it
    // before the next call.
    auto p = dir.path() / "in.xlsx";
    core::write_file(p, bytes);
    return p;
  }
};

// Rows 2 to n, each with a number in column A.
std::string rows_of(size_t n) {
  std::string rows;
  // Rows and cells carry no references and continue from the header in row 1. A row takes 26
  // characters, so 200000 of them fill about 5.2 MB, and the row cap is met long before a million
  // rows are through.
  for (size_t i = 2; i <= n; ++i) rows += "<row><c><v>1</v></c></row>";
  return rows;
}

TEST_F(BadWorkbook, RefusedWithAReasonAndTheDatabaseLeftAlone) {
  // The card that has to outlive all the refusals below.
  card("E1", 1, "kept");
  const std::string header = "<row r=\"1\">" + inline_cell("A1", "登録NO") + inline_cell("B1", "英単語") + "</row>";
  // The header is always row 1, so the rows passed in start at row 2.
  auto book = [&](std::string rows) {
    Book b;
    b.sheet_data = header + rows;
    return b;
  };
  // Swaps the content of one part and leaves the rest valid. The name must match an entry exactly;
  // otherwise the workbook stays good and its case fails.
  auto with = [](Book b, const std::string& name, const std::string& data) {
    ZipEntries e = b.entries();
    for (auto& [n, d] : e)
      if (n == name) d = data;
    return zip_of(e);
  };
  const Book good = book("<row r=\"2\">" + inline_cell("A2", "E2") + inline_cell("B2", "new") + "</row>");
  // Fully expanded this is only 6 × 6 = 36 times "lol", 108 characters. The refusal is for having
  // a DTD at all, not for the size it grows to.
  const std::string laughs =
      R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;">)"
      R"(<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]><workbook>&lol3;</workbook>)";
  const std::string external =
      R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]><worksheet><sheetData>)"
      R"(<row><c t="inlineStr"><is><t>&x;</t></is></c></row></sheetData></worksheet>)";
  // The list of sheets is capped at 1 MB unpacked: one just over it, declared as small ...
  std::string lying = with(good, "xl/workbook.xml",
                           XML_DECL + "<workbook" + NS + "><sheets>" + std::string(size_t{2} << 20, ' ') +
                               good.workbook_sheets + "</sheets></workbook>");
  // The part really unpacks to over 2 MB, so a reader that trusted the declared 4000 bytes would
  // let it through; the bytes have to be counted while unpacking.
  declare_size(lying, "xl/workbook.xml", 4000);
  // ... and a small one declared as over it, refused before anything is unpacked.
  std::string declared = good.zip();
  // One byte over the cap by declaration, though the real part is tiny.
  declare_size(declared, "xl/workbook.xml", (1 << 20) + 1);
  // A sheet's bytes changed inside the archive.
  std::string damaged = good.zip();
  // The first match is the name in the entry's local header, since the directory comes at the end
  // of the archive. The name has 24 bytes, so the change starts 16 bytes past it. XOR with a value
  // other than zero alters each of the 20 bytes.
  const size_t sheet = damaged.find("xl/worksheets/sheet2.xml");
  for (size_t i = sheet + 40; i < sheet + 60; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  Book no_sheets = good;
  no_sheets.workbook_sheets = "";
  Book big_merges = good;
  // The loop includes 10000 and so makes 10001 areas, one over the cap. They start at row 3, clear
  // of the two rows in use.
  for (int i = 0; i <= 10000; ++i)
    big_merges.sheet_tail += "<mergeCell ref=\"A" + std::to_string(i + 3) + ":B" + std::to_string(i + 3) + "\"/>";
  big_merges.sheet_tail = "<mergeCells>" + big_merges.sheet_tail + "</mergeCells>";
  // Methods that no spreadsheet writes, though libarchive would unpack them.
  auto packed_with = [&](uint16_t method, int (*filter)(archive*)) {
    // The stream is a real one for its method number, so the case tests the refusal of the method
    // and not of damaged data.
    return zip_with_method(good.entries(), "xl/worksheets/sheet2.xml", method, filtered(good.sheet_xml(), filter));
  };
  // Parts of 7 MB each, the sheet read twice for its merged area: each within what one entry
  // may unpack to, all of them past what the small file may.
  Book all_tight = book(std::string(size_t{7} << 20, ' '));
  all_tight.strings = std::string(size_t{7} << 20, ' ');
  all_tight.sheet_tail = R"(<mergeCells><mergeCell ref="C1:D1"/></mergeCells>)";
  // One string of almost a megabyte shown in 20 cells: 20 MB of text from a file of kilobytes.
  std::string same_cells;
  for (int i = 0; i < 20; ++i) same_cells += R"(<c t="s"><v>0</v></c>)";
  // 20 × 1,000,000 characters pass the 16 MB cap on the sheet's text, though the string is stored
  // just once.
  Book repeated = book("<row r=\"2\">" + same_cells + "</row>");
  repeated.strings = "<si><t>" + std::string(1000000, 'x') + "</t></si>";
  std::string wide_row = "<row r=\"2\">";
  // Far past the 200 columns read; the message names GS2, the first cell beyond them.
  for (int i = 0; i < 16384; ++i) wide_row += "<c><v>1</v></c>";
  wide_row += "</row>";
  std::string nested = "<row r=\"2\">";
  // 300 levels, besides the elements around them, against a cap of 256.
  for (int i = 0; i < 300; ++i) nested += "<a>";
  for (int i = 0; i < 300; ++i) nested += "</a>";
  nested += "</row>";
  std::string empty_strings;
  // These items hold no text, so a limit on characters would not notice them; it is their number
  // that counts against the file size.
  for (int i = 0; i < 150000; ++i) empty_strings += "<si/>";
  Book many_strings = good;
  many_strings.strings = empty_strings;

  // Bytes and the reason expected for them. The whole message is compared, so each workbook must
  // break its own rule before it meets another limit: the 5 MB attribute, for one, exceeds the 4
  // MB for a tag but stays below the size that refuses a sheet. References must also rise, hence
  // B2 before A2 and row 3 before row 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {zip_of({{"word/document.xml", "<w/>"}}), "Excel ブックではない ZIP ファイルです"},
      {zip_of({}), "Excel ブックではない ZIP ファイルです"},
      {good.zip().substr(0, 200), "Excel ブックが壊れています（ZIP の目録）"},
      {damaged, "Excel ブックが壊れています（xl/worksheets/sheet2.xml）"},
      {no_sheets.zip(), "Excel ブックにシートがありません"},
      {with(good, "xl/_rels/workbook.xml.rels", "<Relationships/>"),
       "Excel ブックの最初のシート（rId7）が見つかりません"},
      {book(rows_of(1000000)).zip(), "Excel ブックのシートの行が多すぎます（200000 行まで）"},
      {lying, "Excel ブックが大きすぎます（xl/workbook.xml が展開すると 1 MB を超えます）"},
      {declared, "Excel ブックが大きすぎます（xl/workbook.xml が展開すると 1 MB を超えます）"},
      {with(good, "xl/workbook.xml", laughs), "Excel ブックの xl/workbook.xml に DTD があります（読みません）"},
      {with(good, "xl/worksheets/sheet2.xml", external),
       "Excel ブックの xl/worksheets/sheet2.xml に DTD があります（読みません）"},
      {with(good, "xl/worksheets/sheet2.xml", "<worksheet><sheetData><row><c>&x;</c></row></sheetData></worksheet>"),
       "Excel ブックの xl/worksheets/sheet2.xml が壊れています（1 行目: undefined entity）"},
      {with(good, "xl/worksheets/sheet2.xml", "<worksheet><sheetData>"),
       "Excel ブックの xl/worksheets/sheet2.xml が壊れています（1 行目: no element found）"},
      {book(R"(<row r="2"><c r="A2" t="s"><v>5</v></c></row>)").zip(), "Excel ブックの共有文字列に 5 番がありません"},
      {book(R"(<row r="2"><c r="B2"/><c r="A2"/></row>)").zip(), "Excel ブックのシートが壊れています（A2）"},
      {book(R"(<row r="3"/><row r="2"/>)").zip(), "Excel ブックのシートが壊れています（行 2）"},
      {book("<row r=\"2\">" + inline_cell("A2", std::string(core::csv::CELL_MAX + 1, 'x')) + "</row>").zip(),
       "Excel ブックに長すぎるセルがあります（A2）"},
      {big_merges.zip(), "Excel ブックのシートに結合セルが多すぎます（10000 個まで）"},
      {packed_with(12, archive_write_add_filter_bzip2),
       "Excel ブックではない ZIP ファイルです（xl/worksheets/sheet2.xml が Excel の使わない方式で圧縮されています）"},
      {packed_with(95, archive_write_add_filter_xz),
       "Excel ブックではない ZIP ファイルです（xl/worksheets/sheet2.xml が Excel の使わない方式で圧縮されています）"},
      {book(std::string(size_t{9} << 20, ' ')).zip(),
       "Excel ブックが大きすぎます（xl/worksheets/sheet2.xml が展開すると元の 100 倍を超えます）"},
      {all_tight.zip(), "Excel ブックが大きすぎます（展開すると全体で元の 100 倍を超えます）"},
      {book(R"(<row r="2"><c r="A2" x=")" + std::string(size_t{5} << 20, 'a') + R"("/></row>)").zip(),
       "Excel ブックの xl/worksheets/sheet2.xml に長すぎるタグがあります（4 MB を超えます）"},
      {many_strings.zip(), "Excel ブックの共有文字列がファイルの大きさに比べて多すぎます"},
      {repeated.zip(), "Excel ブックのシートが大きすぎます（文字が 16 MB を超えます）"},
      {book(wide_row).zip(), "Excel ブックのシートの列が多すぎます（GS2 が 201 列目です。200 列まで読みます）"},
      {book(nested).zip(), "Excel ブックの xl/worksheets/sheet2.xml は要素の入れ子が深すぎます（256 段まで）"},
  };
  const int64_t before = scalar("SELECT COUNT(*) FROM words");
  for (const auto& [bytes, why] : cases) {
    SCOPED_TRACE(why);
    const auto p = file(bytes).string();
    // Compared as a whole object, so a refusal may carry no further fields.
    const json refusal = {{"ok", false}, {"message", "読めません: " + why}};
    // The flag is the same true with which the good workbook adds its card at the end, so an
    // unchanged count is due to the refusal.
    EXPECT_EQ(import_csv(col, p, true), refusal);
    EXPECT_EQ(preview_csv(col, p, nullptr, nullptr, nullptr), refusal);
    EXPECT_EQ(import_csv_mapped(col, p, nullptr, true, nullptr), refusal);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), before);
  }
  // The count alone would miss a card that was overwritten.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE reg_no = 'E1' AND word = 'kept'"), 1);
  // The same workbook whole imports.
  EXPECT_EQ(import_csv(col, file(good.zip()).string(), true)["add"], 1);
}

}  // namespace
}  // namespace lexo::testing
