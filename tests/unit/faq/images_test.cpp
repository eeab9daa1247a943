/*
 * Checks how image references are understood: turning a written path or file URL into a path,
 * sorting sources into kinds, loading a file as a data URL, and rewriting references inside
 * Markdown. The path tests and the rewriting test are tables of input and expected output that
 * need no store. The others build a FaqEnv and put real files in its folder. The last test joins
 * the steps and sets embedding against adoption on the same answer.
 */
#include "faq/images.h"

#include "core/base64.h"
#include "core/paths.h"
#include "faq_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using faq::json;

namespace {

const std::string PNG = "\x89PNG\r\n\x1a\nfake";

std::string data_url(const std::string& bytes, const std::string& type = "image/png") {
  return "data:" + type + ";base64," + core::base64_encode(bytes);
}

}  // namespace

TEST(FaqPaths, PathFromUrl) {
  setenv("FAQ_T_DIR", "/srv/faq", 1);
  // Unset explicitly, so the case of an unknown variable holds in whatever environment the tests
  // run.
  unsetenv("FAQ_T_MISSING");
  // The text decides the style of the result, not the platform: a drive letter or a host gives
  // backslashes even here. In the FILE: case the query and fragment are dropped and x/.. cancels
  // out, leaving /home/y/z.png. An unknown variable stays as written.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"file:///home/a%20b.png", "/home/a b.png"},
      {"FILE:///home/x/../y/./z.png?size=1#top", "/home/y/z.png"},
      {"file:///tmp/%E7%94%BB%E5%83%8F.png", "/tmp/画像.png"},
      {"file:///C:/dir/a%20b.png", "C:\\dir\\a b.png"},
      {"file://server/share/x.png", "\\\\server\\share\\x.png"},
      {"file://localhost/share/x.png", "\\\\localhost\\share\\x.png"},
      {"%FAQ_T_DIR%/a.png", "/srv/faq/a.png"},
      {"${FAQ_T_DIR}//img/../b.png", "/srv/faq/b.png"},
      {"$FAQ_T_MISSING/a.png", "$FAQ_T_MISSING/a.png"},
      {"C:/dir//sub/../a.png", "C:\\dir\\a.png"},
      {"./img/a.png", "img/a.png"},
      {"a/..", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(faq::path_from_url(c.in), c.out) << c.in;
}

TEST(FaqPaths, SourceKindsAndLocalFiles) {
  using K = faq::SrcKind;
  // Schemes and drive letters match in either case. A drive needs a slash or backslash after the
  // colon, so c:/a.png is absolute and C:a.png relative. ftp is not a recognised scheme and falls
  // through to relative.
  struct Case {
    const char* src;
    K kind;
  } cases[] = {
      {"data:image/png;base64,AA", K::remote},
      {"HTTPS://x/a.png", K::remote},
      {"Http:x", K::remote},
      {"mailto:a@b", K::remote},
      {"File:///a.png", K::absolute},
      {"C:\\a.png", K::absolute},
      {"c:/a.png", K::absolute},
      {"\\\\srv\\a.png", K::absolute},
      {"/abs/a.png", K::absolute},
      {"img/a.png", K::relative},
      {"C:a.png", K::relative},
      {"ftp://x/a.png", K::relative},
  };
  for (const auto& c : cases) EXPECT_EQ(faq::src_kind(c.src), c.kind) << c.src;

  // A web address has no local file. Relative sources are joined to the base and tidied, with
  // backslashes read as separators, and absolute ones ignore the base.
  EXPECT_EQ(faq::_local_file("http://x/a.png", "/base"), std::nullopt);
  EXPECT_EQ(faq::_local_file("img\\sub\\a.png", "/base"), "/base/img/sub/a.png");
  EXPECT_EQ(faq::_local_file("./img/../a.png", "/base"), "/base/a.png");
  EXPECT_EQ(faq::_local_file("file:///x/a.png", "/base"), "/x/a.png");
  setenv("FAQ_T_DIR", "/srv/faq", 1);
  EXPECT_EQ(faq::_local_file("%FAQ_T_DIR%/a.png", "/base"), "/srv/faq/a.png");
}

TEST(FaqImages, ImageDataTypesLimitsAndMessages) {
  FaqEnv env;
  const fs::path d = env.dir();
  // The blank must survive the trip through a file URL, and the upper-case extension must still
  // give image/png.
  core::write_file(d / "a b.PNG", PNG);
  core::write_file(d / "pic.svg", "<svg/>");
  core::write_file(d / "notes.txt", "x");
  // The cap is inclusive: IMAGE_MAX bytes pass and one more is refused. The content is plain x
  // characters, so the extension alone settles the type.
  core::write_file(d / "exact.png", std::string(faq::IMAGE_MAX, 'x'));
  core::write_file(d / "over.png", std::string(faq::IMAGE_MAX + 1, 'x'));

  json r = faq::image_data(core::file_url(d / "a b.PNG"));
  EXPECT_EQ(r, json({{"ok", true}, {"path", (d / "a b.PNG").string()}, {"data", data_url(PNG)}}));
  EXPECT_EQ(faq::image_data((d / "pic.svg").string())["data"], data_url("<svg/>", "image/svg+xml"));
  EXPECT_TRUE(faq::image_data((d / "exact.png").string())["ok"].get<bool>());
  EXPECT_EQ(faq::image_data((d / "over.png").string())["message"],
            "画像が大きすぎます（12.0MB）: " + (d / "over.png").string());
  EXPECT_EQ(faq::image_data((d / "notes.txt").string())["message"], "画像として扱えない拡張子です: .txt");
  // An empty source, a folder and a path that does not exist all count as not found. The message
  // shows the converted path, not the URL that was passed.
  EXPECT_EQ(faq::image_data("")["message"], "画像が見つかりません: ");
  EXPECT_EQ(faq::image_data(d.string())["message"], "画像が見つかりません: " + d.string());
  EXPECT_EQ(faq::image_data("file:///C:/x.png")["message"], "画像が見つかりません: C:\\x.png");

  fs::create_directories(d / "locked");
  core::write_file(d / "locked" / "a.png", PNG);
  fs::permissions(d / "locked" / "a.png", fs::perms::none);
  if (geteuid() != 0) {  // root reads whatever the permissions say
    json u = faq::image_data((d / "locked" / "a.png").string());
    EXPECT_EQ(u["ok"], false);
    EXPECT_EQ(u["message"].get<std::string>().rfind("画像を読めません: ", 0), 0u);
  }
}

TEST(FaqImages, ReferencesOutsideCodeAreRewrittenOnlyInTheirSrc) {
  // Covers the three answers a mapper can give: a new source, the same source, and an empty
  // string, which leaves the reference alone.
  auto map = [](const std::string& src) -> std::string {
    if (src == "a.png") return "NEW";
    if (src == "same.png") return "same.png";
    return "";
  };
  // Everything around the source survives, including a size such as =300x, quotes and spacing.
  // Inline code ends only at an equal run of backticks and does not cross a line. Either fence
  // marker closes the other: ~~~~ ends the ``` block, so the image after it is rewritten, and the
  // indented ~~~ opens the next.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"![x](a.png)", "![x](NEW)"},
      {"![alt text]( a.png =300x )", "![alt text]( NEW =300x )"},
      {"![x](a.png \"title\")", "![x](a.png \"title\")"},
      {"![x](same.png) ![y](b.png)", "![x](same.png) ![y](b.png)"},
      {"<IMG class=big SRC=a.png>", "<IMG class=big SRC=NEW>"},
      {"<img alt='q' src = 'a.png' />", "<img alt='q' src = 'NEW' />"},
      {"<img data-src=\"a.png\" src=\"b.png\">", "<img data-src=\"NEW\" src=\"b.png\">"},
      {"<img src=\"a b.png\">", "<img src=\"a b.png\">"},
      {"`![x](a.png)` and ![x](a.png)", "`![x](a.png)` and ![x](NEW)"},
      {"``code ` ![x](a.png)`` ![x](a.png)", "``code ` ![x](a.png)`` ![x](NEW)"},
      {"`open\n![x](a.png)`", "`open\n![x](NEW)`"},
      {"```\n![x](a.png)\n~~~~\n![x](a.png)\r\n  ~~~ md\n![x](a.png)\n```",
       "```\n![x](a.png)\n~~~~\n![x](NEW)\r\n  ~~~ md\n![x](a.png)\n```"},
      {"line1\n\n![x](a.png)\n", "line1\n\n![x](NEW)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(faq::rewrite_image_refs(c.in, map), c.out) << c.in;
}

TEST(FaqImages, EmbedAndAdopt) {
  FaqEnv env;
  const fs::path base = env.dir() / "data";  // the image base: folder of the database
  const fs::path md = env.dir() / "incoming";
  fs::create_directories(base / "img");
  fs::create_directories(md / "img");
  core::write_file(base / "img" / "01.png", PNG);
  // Different bytes from the picture of the same name in the base, so the expected text shows
  // which side was used.
  core::write_file(md / "img" / "01.png", "theirs");
  core::write_file(md / "img" / "02.png", "theirs2");
  core::write_file(env.dir() / "abs.gif", "GIF");

  std::string answer = "![a](img/01.png) ![b](img/02.png) ![c](" + core::file_url(env.dir() / "abs.gif") +
                       ") ![d](missing.png) ![e](data:image/png;base64,AA)";
  // Embedding looks in the image base and follows absolute file URLs. 02.png lies only beside the
  // incoming file, so its reference stays.
  EXPECT_EQ(faq::embed_images(answer), "![a](" + data_url(PNG) + ") ![b](img/02.png) ![c](" +
                                           data_url("GIF", "image/gif") +
                                           ") ![d](missing.png) ![e](data:image/png;base64,AA)");
  // Import keeps what this installation has and takes the rest from beside the file.
  EXPECT_EQ(faq::ImageAdopter(md.string()).adopt(answer), "![a](img/01.png) ![b](" + data_url("theirs2") + ") ![c](" +
                                                              core::file_url(env.dir() / "abs.gif") +
                                                              ") ![d](missing.png) ![e](data:image/png;base64,AA)");
}
