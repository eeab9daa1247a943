/*
 * Checks dialog answers scripted in a text file, one line per dialog. The responder keeps its
 * place between calls while the file may grow, so the order of the calls matters.
 */
#include "lexo_app/startup/dialog_answers.h"

#include "core/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct DialogAnswers : ::testing::Test {
  // The process id keeps test processes running side by side from sharing one file.
  fs::path file = fs::temp_directory_path() / ("dialog_answers_" + std::to_string(::getpid()) + ".txt");
  void TearDown() override { fs::remove(file); }
  void append(const std::string& text) { std::ofstream(file, std::ios::app) << text; }
};

TEST_F(DialogAnswers, AnswersInOrderCancelsOnEmptyLineAndFailsWhenExhausted) {
  // Three lines for three dialogs: one path, a blank line as a cancel, and two paths parted by a
  // tab.
  append("/tmp/a.csv\n\n/tmp/x.png\t/tmp/y.png\n");
  host::DialogResponder answer = lexo::dialog_answers_from(file);
  const host::DialogRequest request;
  EXPECT_EQ(answer(request), host::DialogAnswer{"/tmp/a.csv"});
  EXPECT_TRUE(answer(request).empty());
  EXPECT_EQ(answer(request), (host::DialogAnswer{"/tmp/x.png", "/tmp/y.png"}));
  EXPECT_THROW(answer(request), host::HostError);
  // Answers appended while the program runs are picked up by the next dialog.
  append("/tmp/later.csv\r\n");
  // The failed call before this used nothing up, and the CR of the line end is not part of the
  // path.
  EXPECT_EQ(answer(request), host::DialogAnswer{"/tmp/later.csv"});
}

TEST_F(DialogAnswers, NothingIsAnsweredWithoutTheVariable) {
  ::unsetenv("MIRULEN_DIALOG_ANSWERS");
  // Only the variable decides: the file it names below has not been written in this test, yet a
  // responder is returned.
  EXPECT_FALSE(lexo::automation_dialog_answers().has_value());
  ::setenv("MIRULEN_DIALOG_ANSWERS", file.c_str(), 1);
  EXPECT_TRUE(lexo::automation_dialog_answers().has_value());
  ::unsetenv("MIRULEN_DIALOG_ANSWERS");
}

}  // namespace
