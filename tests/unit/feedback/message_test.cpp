/*
 * Checks the mail bytes that _eml_bytes and build_message produce, from two sides. The raw text is
 * searched for header order, line lengths and CR LF, with header_lines cutting out the header
 * block. The same bytes then go through Parsed and part_bytes, so that GMime shows whether a
 * reader gets back the subject, addresses and attachments that went in. text_encoding_for, the
 * choice of transfer encoding for the text, is tested on its own with one input per outcome.
 */
#include "feedback/message.h"

#include "core/paths.h"
#include "core/text.h"
#include "support.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

namespace feedback {
namespace {

namespace fs = std::filesystem;

// The header block as lines, CR LF checked and continuation lines kept as they are.
std::vector<std::string> header_lines(const std::string& msg) {
  std::vector<std::string> lines;
  // The match begins at the CR LF of the last header line, so the search for that line's end lands
  // on end itself. With "A: 1\r\nB: 2\r\n\r\n" end is 10, start goes 0, 6, 12, and the loop stops
  // after two lines.
  size_t end = msg.find("\r\n\r\n");
  size_t start = 0;
  while (start < end) {
    size_t nl = msg.find("\r\n", start);
    lines.push_back(msg.substr(start, nl - start));
    start = nl + 2;
  }
  return lines;
}

// Parses bytes back with GMime; the test reads the message as a mail program would.
struct Parsed {
  explicit Parsed(const std::string& bytes) {
    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // The result is null when GMime cannot read the bytes, so a test has to assert message before
    // it uses header() or any GMime getter on it. The destructor drops the one reference held
    // here, which also ends the life of every part borrowed from the message.
    message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
  }
  ~Parsed() {
    if (message) g_object_unref(message);
  }
  std::string header(const char* name) const {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(message), name);
    // A missing header comes back as an empty string, so a comparison can't tell it from a header
    // with an empty value.
    return v ? v : "";
  }
  GMimeMessage* message = nullptr;
};

// Returns the content of a part with its transfer encoding undone, because writing a data wrapper
// to a stream decodes it; a base64 part gives the original file bytes. The copy is made by length,
// so that NUL bytes survive, and before the unref, because the byte array belongs to the stream.
std::string part_bytes(GMimeObject* obj) {
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj));
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  std::string s(reinterpret_cast<char*>(a->data), a->len);
  g_object_unref(out);
  return s;
}

TEST(FeedbackMessage, DraftFileHeadersInOrder) {
  // Long and mostly Japanese, so the subject needs both encoded words and folding over several
  // lines.
  std::string subject =
      "[問合せ] Mirulen v1.7.11（lexo.html） とても長い標題がここに入ってヘッダの折り返しが必要になるくらいの長さ";
  std::string msg = _eml_bytes(subject, "a@example.com, 山田 <b@example.com>", "", "", "ascii body\n", {});
  auto lines = header_lines(msg);
  std::vector<std::string> names;
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 78u) << l;
    // A folded header goes on in lines that begin with a blank, and these carry no name. Only the
    // first line of each header adds to the list.
    if (l[0] != ' ' && l[0] != '\t') names.push_back(l.substr(0, l.find(':')));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Subject", "To", "X-Unsent", "MIME-Version", "Content-Type",
                                             "Content-Transfer-Encoding"}));
  // Also fails when there is no line end at all, a case in which the loop below would pass without
  // checking a thing.
  EXPECT_EQ(msg.find("\n"), msg.find("\r\n") + 1);
  for (size_t i = 0; (i = msg.find('\n', i)) != std::string::npos; ++i) ASSERT_EQ(msg[i - 1], '\r');
  EXPECT_NE(msg.find("=?UTF-8?B?"), std::string::npos);

  Parsed p(msg);
  ASSERT_TRUE(p.message);
  EXPECT_EQ(g_mime_message_get_subject(p.message), subject);
  EXPECT_EQ(p.header("X-Unsent"), "1");
  EXPECT_EQ(p.header("MIME-Version"), "1.0");
  // Only the bare addresses are compared, so the display name and the way it was encoded don't
  // matter here.
  EXPECT_EQ(address_specs(p.header("To")), (std::vector<std::string>{"a@example.com", "b@example.com"}));
  EXPECT_NE(msg.find("Content-Transfer-Encoding: 7bit"), std::string::npos);
  EXPECT_NE(msg.find("charset=utf-8"), std::string::npos);
}

TEST(FeedbackMessage, SubjectsOfAnyMixReadBackWhole) {
  std::string long_ascii;
  for (int i = 0; i < 20; ++i) long_ascii += "word" + std::to_string(i) + " ";
  std::string mixes[] = {"a",
                         "あ",
                         "a あ b い c う d え",
                         long_ascii + "end",
                         "x" + std::string(120, 'y'),
                         "混在 mixed テキスト with 😀 emoji and ＜全角＞ 1 2 3 ああああああああああああああああああ"};
  for (const auto& subject : mixes) {
    std::string msg = _eml_bytes(subject, "to@example.com", "", "", "b\n", {});
    Parsed p(msg);
    ASSERT_TRUE(p.message) << subject;
    EXPECT_EQ(g_mime_message_get_subject(p.message), subject);
    // Only lines with encoded words are held to 78 characters. A plain word like the "x" with 120
    // "y" has no blank at which it could be folded.
    for (const auto& l : header_lines(msg))
      if (l.find("=?") != std::string::npos) {
        EXPECT_LE(l.size(), 78u) << l;
      }
  }
}

TEST(FeedbackMessage, SmtpHeadersCarryFromAndCc) {
  // The false in the last place goes with a header list without X-Unsent, while From and Cc appear
  // because both are given.
  std::string msg = build_message({"s", "差出人 <from@example.com>", "to@example.com", "cc@example.com", false}, "b\n",
                                  {});
  std::vector<std::string> names;
  for (const auto& l : header_lines(msg))
    if (l[0] != ' ') names.push_back(l.substr(0, l.find(':')));
  EXPECT_EQ(names, (std::vector<std::string>{"Subject", "From", "To", "Cc", "MIME-Version", "Content-Type",
                                             "Content-Transfer-Encoding"}));
  Parsed p(msg);
  EXPECT_EQ(address_specs(p.header("From")), (std::vector<std::string>{"from@example.com"}));
}

TEST(FeedbackMessage, TextEncodingRule) {
  std::string long_ascii(100, 'a');
  std::string long_japanese;
  // Each of the 40 characters takes 3 bytes in UTF-8. The line has 120 bytes but only 40
  // characters, so base64 as its result shows that the length limit counts bytes.
  for (int i = 0; i < 40; ++i) long_japanese += "あ";
  EXPECT_EQ(text_encoding_for("short\nlines\n"), "7bit");
  EXPECT_EQ(text_encoding_for(std::string(78, 'a') + "\n"), "7bit");
  EXPECT_EQ(text_encoding_for("日本語\n"), "8bit");
  EXPECT_EQ(text_encoding_for(long_ascii + "\n"), "quoted-printable");
  EXPECT_EQ(text_encoding_for(long_japanese + "\n"), "base64");
}

TEST(FeedbackMessage, AttachmentsAsBase64PartsWithTheirNames) {
  testing::ProgramDir dir;
  fs::path png = dir.path() / "01_画面.png";
  // Never written to disk. The message must leave this attachment out and keep the others, which
  // is why three parts are expected below: the text and two files.
  fs::path gone = dir.path() / "02_gone.png";
  fs::path odd = dir.path() / "03_x";
  // The length is given because the data holds a NUL, at which a plain C string would end; the 10
  // bytes include it and the one after it.
  core::write_file(png, std::string("\x89PNG\r\n\x1a\n\0\1", 10));
  core::write_file(odd, "xyz");
  std::string body = "本文です。\n" + std::string(200, 'x') + "\n";
  std::string msg = _eml_bytes("s", "to@example.com", "cc@example.com", "from@example.com", body,
                               {{png, "画面.png", "image/png"}, {gone, "gone.png", "image/png"}, {odd, "x", "/"}});
  EXPECT_NE(msg.find("filename*=UTF-8''"), std::string::npos);
  Parsed p(msg);
  ASSERT_TRUE(p.message);
  GMimeObject* top = g_mime_message_get_mime_part(p.message);
  ASSERT_TRUE(GMIME_IS_MULTIPART(top));
  EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(top), "multipart", "mixed"));
  GMimeMultipart* mp = GMIME_MULTIPART(top);
  ASSERT_EQ(g_mime_multipart_get_count(mp), 3);
  GMimeObject* text = g_mime_multipart_get_part(mp, 0);
  // GMime hands this string over to the caller, to be freed with g_free. The parts themselves are
  // only borrowed from p.
  std::unique_ptr<char, decltype(&g_free)> decoded(g_mime_text_part_get_text(GMIME_TEXT_PART(text)), &g_free);
  // The body went in with LF alone, and the decoded text has CR LF.
  EXPECT_EQ(std::string(decoded.get()), core::replace_all(body, "\n", "\r\n"));

  GMimeObject* image = g_mime_multipart_get_part(mp, 1);
  EXPECT_EQ(std::string(g_mime_part_get_filename(GMIME_PART(image))), "画面.png");
  EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(image)), GMIME_CONTENT_ENCODING_BASE64);
  EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(image), "image", "png"));
  EXPECT_EQ(part_bytes(image), std::string("\x89PNG\r\n\x1a\n\0\1", 10));

  // Its type was given as "/", which names neither a type nor a subtype, so the part falls back to
  // application/octet-stream.
  GMimeObject* fallback = g_mime_multipart_get_part(mp, 2);
  EXPECT_TRUE(g_mime_content_type_is_type(g_mime_object_get_content_type(fallback), "application", "octet-stream"));
  EXPECT_EQ(part_bytes(fallback), "xyz");
}

}  // namespace
}  // namespace feedback
