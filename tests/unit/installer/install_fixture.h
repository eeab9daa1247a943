// A fake application tree as payload, and an install folder, inside a TempEnv.
#pragma once

#include "installer/install.h"
#include "installer/resources.h"
#include "temp_env.h"

inline const std::string SHIPPED_INI = "[settings]\n; 言語\nspeak_lang = en-US\n\n; 一度に描く行数\nlist_chunk = 200\n";

// Gives each test a new payload and an install path that is not created here. A derived fixture
// with its own SetUp must call this one first, because payload and target are empty until then.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    payload = env.root() / "res/payload";
    // Any real program serves as the application; it must be something a test can run.
    fs::create_directories(payload);
    fs::copy_file("/bin/sleep", payload / "lexo_app");
    put(payload / "lexo_app.ini", SHIPPED_INI);
    put(payload / "feedback.ini", "[mail]\nto = a@example.com\n");
    put(payload / "faq_ui.html", "<p>faq</p>");
    put(payload / "_internal/lexo.html", "<p>main</p>");
    put(payload / "_internal/feedback.ini", "[mail]\n");
    put(payload / "img/a.png", "png");
    put(payload / "img/sub/b.png", "png2");
    // The extraction folder is the parent of payload, not payload itself. The setting outlives the
    // test object, so TearDown clears it; otherwise a later test would still point at this tree.
    installer::set_extraction_dir(env.root() / "res");
    target = env.root() / "apps/Mirulen";
  }
  void TearDown() override { installer::set_extraction_dir(std::nullopt); }

  // Clearing first means said holds only the lines of the latest run, in order.
  fs::path install(installer::Settings opts = {}) {
    said.clear();
    return installer::do_install(target.string(), opts, [&](const std::string& s) { said.push_back(s); });
  }
  void uninstall() {
    said.clear();
    installer::do_uninstall(target.string(), [&](const std::string& s) { said.push_back(s); });
  }
  // Compares whole lines, so a part of a message does not count.
  bool said_line(const std::string& line) const { return std::find(said.begin(), said.end(), line) != said.end(); }

  TempEnv env;
  fs::path payload, target;
  std::vector<std::string> said;
};
