/*
 * Checks how a feedback report ends up on disk: where the archive lies, how attached images are
 * decoded, what is written for each report and which old reports are pruned. The first tests call
 * _save_dir and _decode_image directly. The fixture tests go through _store, whose result carries
 * the report folder, the stored files and notes about whatever was left out. They share settings
 * whose save_dir points into the fixture's program folder, so the real data folder setting plays
 * no part.
 */
#include "feedback/feedback.h"

#include "core/base64.h"
#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace feedback {
namespace {

namespace fs = std::filesystem;
using testing::EnvOverride;
using testing::ProgramDir;

// The size counts bytes before encoding, because the limits tested below apply to the decoded
// data. The content is just 'x' repeated, so storing must not depend on a valid picture.
json image(const std::string& name, size_t size) {
  return json{{"name", name}, {"data", core::base64_encode(std::string(size, 'x'))}};
}

class FeedbackArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ini has to exist before load_settings runs, since cfg_ is filled once here. Tests that
    // need another value change cfg_.values instead of the file.
    dir_.write_ini("[settings]\nsave_dir = " + (dir_.path() / "archive").string() + "\n");
    cfg_ = load_settings();
  }
  fs::path archive() const { return dir_.path() / "archive"; }
  ProgramDir dir_;
  Settings cfg_;
};

TEST(FeedbackSaveDir, DefaultLocationAndFolderNameRules) {
  ProgramDir dir;
  Settings cfg = load_settings();
  struct Case {
    const char* app;
    const char* folder;
  } cases[] = {{"My App", "My_App"}, {"みるれん", "みるれん"},     {"みる Len 帳", "Len"}, {"__a..b__", "a..b"},
               {"\\/:*?", "app"},    {" みる/れん ", "みる_れん"}, {"._.", "._."}};
  EnvOverride env({{"LOCALAPPDATA", std::optional<std::string>("/la")}});
  // A mixed name such as "みる Len 帳" shrinks to its ASCII part "Len", while a purely Japanese one
  // stays readable. Underscores at the ends are dropped but dots are not, and a name with nothing
  // usable left becomes "app".
  for (const auto& c : cases) {
    cfg.values["app_name"] = c.app;
    EXPECT_EQ(_save_dir(cfg), std::string("/la/") + c.folder + "/feedback") << c.app;
  }
  // An empty LOCALAPPDATA counts as unset. With XDG_DATA_HOME missing too, the path is built from
  // HOME and .local/share.
  EnvOverride fallback({{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", "/home/u"}});
  cfg.values["app_name"] = "みる/れん";
  EXPECT_EQ(_save_dir(cfg), "/home/u/.local/share/みる_れん/feedback");

  EnvOverride vars({{"FB_BASE", "/base"}, {"FB_UNSET", std::nullopt}});
  // Both $NAME and %NAME% are expanded, and an unset variable stays as written. FB_BASE brings its
  // own leading slash, so "/" followed by "/base" gives "//", which is not collapsed. A configured
  // save_dir is used as it is, without the app name or "feedback" appended.
  cfg.values["save_dir"] = " $FB_BASE/%FB_BASE%/${FB_UNSET}/x ";
  EXPECT_EQ(_save_dir(cfg), "/base//base/${FB_UNSET}/x");
}

// The MIME type comes from the first source that has one: the explicit "mime" field, then the data
// URL header, then the file extension in any letter case, then image/png. Slashes, backslashes and
// colons in a name become underscores, so "..\..\evil.GIF" turns into one plain file name instead
// of a path.
TEST(FeedbackDecode, NamesDataAndMimeTypes) {
  std::string png_b64 = core::base64_encode("PNGDATA");
  struct Case {
    json img;
    const char* name;
    const char* mime;
  } cases[] = {
      {json{{"name", "x.jpg"}, {"data", png_b64}}, "x.jpg", "image/jpeg"},
      {json{{"name", "x.jpg"}, {"data", "data:image/png;base64," + png_b64}}, "x.jpg", "image/png"},
      {json{{"name", "x.jpg"}, {"data", "data:image/gif;base64," + png_b64}, {"mime", "image/webp"}}, "x.jpg",
       "image/webp"},
      {json{{"name", " a/b:c.png "}, {"data", png_b64}}, "a_b_c.png", "image/png"},
      {json{{"name", "..\\..\\evil.GIF"}, {"data", png_b64}}, ".._.._evil.GIF", "image/gif"},
      {json{{"name", "\t"}, {"data", png_b64}}, "image.png", "image/png"},
      {json{{"data", png_b64}}, "image.png", "image/png"},
      {json{{"name", "p.BMP"}, {"data", png_b64}}, "p.BMP", "image/bmp"},
      {json{{"name", "p.webp"}, {"data", png_b64}}, "p.webp", "image/webp"},
      {json{{"name", "p"}, {"data", png_b64}}, "p", "image/png"},
  };
  for (const auto& c : cases) {
    DecodedImage d = _decode_image(c.img);
    EXPECT_EQ(d.name, c.name) << c.img.dump();
    EXPECT_EQ(d.mime, c.mime) << c.img.dump();
    EXPECT_EQ(d.bytes, "PNGDATA") << c.img.dump();
  }
}

TEST(FeedbackDecode, Base64RulesOfTheForm) {
  struct Case {
    const char* data;
    // No value means that decoding must throw std::invalid_argument. An empty string is different:
    // it decodes to zero bytes without an error.
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QU\nJD\r\n", "ABC"},
      {"data:image/png;base64,QU\nJD", "ABC"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"Q!U*J.D", "ABC"},
      {"QQ", std::nullopt},
      {"QUJDR", std::nullopt},
      {"QQ=", std::nullopt},
      {"not base64 at all", std::nullopt},
  };
  // Characters outside the alphabet are skipped before the length is judged, so "Q!U*J.D" reads as
  // "QUJD". "not base64 at all" leaves 14 characters, which is no multiple of 4 and therefore
  // fails, as does "QQ" without its padding.
  for (const auto& c : cases) {
    json img = {{"data", c.data}};
    if (c.bytes)
      EXPECT_EQ(_decode_image(img).bytes, *c.bytes) << c.data;
    else
      EXPECT_THROW(_decode_image(img), std::invalid_argument) << c.data;
  }
}

TEST_F(FeedbackArchive, StoresTextAndNumberedImages) {
  // Of the four images the first and last are good. The second has an incomplete base64 group and
  // earns a note, and the third decodes to nothing and is dropped without one. Files are numbered
  // by their place in the payload, so the survivors are 01 and 04, not 01 and 02.
  json payload = {{"kind", " 不 具\u3000合 "},
                  {"images", json::array({image("a/b:c.png", 3), json{{"name", "bad"}, {"data", "QQ"}},
                                          image("empty.png", 0), image("d.png", 2)})}};
  StoreResult r = _store(payload, "件名", "本文1\n本文2\n", cfg_);
  ASSERT_FALSE(r.folder.empty());
  fs::path folder = r.folder;
  EXPECT_EQ(folder.parent_path(), archive());
  std::string name = folder.filename().string();
  // The folder name starts with date and time as 8 digits, an underscore and 6 digits, 15
  // characters in all. What remains is the kind, with both the ASCII and the ideographic spaces
  // removed.
  EXPECT_EQ(name.substr(15), "_不具合");
  // The text file holds the subject, an empty line and the body, with each line feed written as
  // CRLF.
  EXPECT_EQ(testing::read_bytes(folder / "本文.txt"), "件名\r\n\r\n本文1\r\n本文2\r\n");
  EXPECT_EQ(r.notes, (std::vector<std::string>{"画像 2 を読み取れませんでした"}));
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].path, folder / "01_a_b_c.png");
  EXPECT_EQ(r.files[0].name, "a_b_c.png");
  EXPECT_EQ(r.files[1].path, folder / "04_d.png");
  EXPECT_EQ(testing::read_bytes(r.files[1].path), "xx");
  // One text file and two pictures make three entries, so a stray file from a rejected image would
  // be noticed here.
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 3u);
}

TEST_F(FeedbackArchive, TwoReportsInOneSecondKeepBothCopies) {
  // Folder names only resolve to seconds, so two calls in a row normally compete for the same
  // name. The second must get another folder instead of overwriting the first.
  StoreResult first = _store(json{{"kind", "要望"}}, "一通目", "b\n", cfg_);
  StoreResult second = _store(json{{"kind", "要望"}}, "二通目", "b\n", cfg_);
  ASSERT_NE(first.folder, second.folder);
  // Three Japanese characters take 3 bytes each in UTF-8, hence the 9.
  EXPECT_EQ(core::read_file(fs::path(first.folder) / "本文.txt").substr(0, 9), "一通目");
  EXPECT_EQ(core::read_file(fs::path(second.folder) / "本文.txt").substr(0, 9), "二通目");
}

TEST_F(FeedbackArchive, KindOfRemovedCharactersOnly) {
  StoreResult r = _store(json{{"kind", "/:*"}}, "s", "b\n", cfg_);
  // Once its forbidden characters are removed this kind is empty, and "報告" takes its place.
  EXPECT_EQ(fs::path(r.folder).filename().string().substr(15), "_報告");
}

TEST_F(FeedbackArchive, SizeLimitsAtTheirEdges) {
  // The limit for one image is inclusive: MAX_ONE bytes are stored and one byte more is not. An
  // oversized image only loses itself, so the next one is still stored, under its own number 03.
  StoreResult one = _store(
      json{{"images", json::array({image("max.png", MAX_ONE), image("over.png", MAX_ONE + 1), image("next.png", 1)})}},
      "s", "b\n", cfg_);
  ASSERT_EQ(one.files.size(), 2u);
  EXPECT_EQ(one.files[0].name, "max.png");
  EXPECT_EQ(one.files[1].path.filename(), "03_next.png");
  EXPECT_EQ(one.notes, (std::vector<std::string>{"over.png は大きすぎるので外しました"}));

  size_t mib = 1048576;
  // Unlike an oversized single image, passing the total ends the list. 8 + 8 + 5 MiB is too much
  // at "c", and "d" is dropped with it although its single byte would still fit.
  StoreResult total = _store(
      json{{"images", json::array({image("a", 8 * mib), image("b", 8 * mib), image("c", 5 * mib), image("d", 1)})}},
      "s", "b\n", cfg_);
  ASSERT_EQ(total.files.size(), 2u);
  EXPECT_EQ(total.notes, (std::vector<std::string>{"c 以降は合計が大きすぎるので外しました"}));

  // 8 + 8 + 4 MiB is exactly the allowed total of 20 MiB. The next case adds one byte and loses
  // its third image.
  StoreResult exact = _store(
      json{{"images", json::array({image("a", 8 * mib), image("b", 8 * mib), image("c", 4 * mib)})}}, "s", "b\n", cfg_);
  EXPECT_EQ(exact.files.size(), 3u);
  EXPECT_TRUE(exact.notes.empty());
  StoreResult beyond = _store(
      json{{"images", json::array({image("a", 8 * mib), image("b", 8 * mib), image("c", 4 * mib + 1)})}}, "s", "b\n",
      cfg_);
  EXPECT_EQ(beyond.files.size(), 2u);
}

TEST_F(FeedbackArchive, ArchiveThatCannotBeCreated) {
  fs::path blocker = dir_.path() / "blocker";
  core::write_file(blocker, "a file, not a folder");
  // A folder below a regular file cannot be created whatever rights the user has, so the failure
  // is the same for root. _store must report it as a note and return no folder and no files
  // instead of throwing.
  cfg_.values["save_dir"] = (blocker / "sub").string();
  StoreResult r = _store(json{{"images", json::array({image("a.png", 3)})}}, "s", "b\n", cfg_);
  EXPECT_EQ(r.folder, "");
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"控えを残せませんでした"}));
}

TEST_F(FeedbackArchive, PruneKeepsTheNewestThirtyAndNothingElse) {
  fs::create_directories(archive());
  // The 32 names run from 20200100_120000 to 20200103_120001 and sort in the order of i. Day 00 is
  // no real date, but the digits have the shape of a report folder.
  for (int i = 0; i < 32; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "2020010%d_12000%d_問合せ", i / 10, i % 10);
    fs::create_directories(archive() / name);
  }
  fs::create_directories(archive() / "mine");
  fs::create_directories(archive() / "20200101_120000");  // no kind part: not a report folder
  // This name looks like the oldest report of all, but it belongs to a file, and pruning must only
  // touch folders.
  core::write_file(archive() / "20190101_000000_file", "a file");
  // The new report makes 33 folders, so the three oldest have to go: seconds 00, 01 and 02 of the
  // first group. The new one carries the current date, sorts last and survives.
  StoreResult r = _store(json::object(), "s", "b\n", cfg_);
  ASSERT_FALSE(r.folder.empty());
  EXPECT_TRUE(fs::exists(r.folder));
  EXPECT_FALSE(fs::exists(archive() / "20200100_120000_問合せ"));
  EXPECT_FALSE(fs::exists(archive() / "20200100_120001_問合せ"));
  EXPECT_FALSE(fs::exists(archive() / "20200100_120002_問合せ"));
  EXPECT_TRUE(fs::exists(archive() / "20200100_120003_問合せ"));
  EXPECT_TRUE(fs::exists(archive() / "mine"));
  EXPECT_TRUE(fs::exists(archive() / "20200101_120000"));
  EXPECT_TRUE(fs::exists(archive() / "20190101_000000_file"));
  size_t reports = 0;
  for (auto& e : fs::directory_iterator(archive()))
    reports += e.is_directory() && e.path().filename() != "mine" && e.path().filename() != "20200101_120000";
  EXPECT_EQ(reports, 30u);
}

}  // namespace
}  // namespace feedback
