/*
 * Checks how the version text is put together and how a settings file is laid over the built-in
 * defaults.
 */
#include "installer/setup_config.h"

#include <gtest/gtest.h>

#include "installer/resources.h"
#include "temp_env.h"

using namespace installer;

TEST(SetupConfig, VersionText) {
  // A leading v is added only where it is missing, and an empty build text drops the brackets as
  // well.
  EXPECT_EQ(make_version_text("1.7.11", "1.7.11.008_20261016_114352"), "v1.7.11（1.7.11.008_20261016_114352）");
  EXPECT_EQ(make_version_text("v2.0", ""), "v2.0");

  TempEnv env;
  // The extraction folder is process-wide and this one disappears with env, so it is reset at the
  // end.
  set_extraction_dir(env.root());
  EXPECT_EQ(app_version_text(), "");
  put(env.root() / "app_version.txt", "\xEF\xBB\xBF v1.7.11（x）\n");
  EXPECT_EQ(app_version_text(), "v1.7.11（x）");
  EXPECT_FALSE(payload_dir());
  put(env.root() / "payload", "not a folder");
  EXPECT_FALSE(payload_dir());
  set_extraction_dir(std::nullopt);
}

TEST(SetupConfig, SettingsFileOverlaysTheDefaultsLiterally) {
  TempEnv env;
  const fs::path ini = env.root() / "Mirulen-setup.ini";
  auto defaults = load_ini(ini);
  EXPECT_EQ(defaults.path, ini);
  EXPECT_EQ(defaults.settings.at("install_dir"), "$HOME/.local/share/Mirulen");
  EXPECT_EQ(defaults.settings.at("autostart"), "false");
  EXPECT_EQ(defaults.settings.at("keep_settings"), "true");

  // The leading byte order mark is skipped, key names are lowercased, and % stays literal. Keys
  // under [other] do not count, so keep_settings remains true.
  put(ini,
      "\xEF\xBB\xBF[settings]\nAutostart = はい\ninstall_dir = %PUBLIC%/tools/Mirulen\nextra = 97%\n[other]\nkeep_settings = no\n");
  auto read = load_ini(ini);
  EXPECT_EQ(read.settings.at("autostart"), "はい");
  EXPECT_EQ(read.settings.at("install_dir"), "%PUBLIC%/tools/Mirulen");
  EXPECT_EQ(read.settings.at("extra"), "97%");
  EXPECT_EQ(read.settings.at("keep_settings"), "true");

  // These bytes are not valid UTF-8, so the default of false stays in force.
  put(ini, "[settings]\nautostart = \x82\xcd\x82\xa2\n");  // CP932 is not accepted here
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_ini(ini).settings.at("autostart"), "false");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find(ini.string()), std::string::npos) << "the dropped file is named in the log: " << logged;
}
