// The sync folder chosen through the host's folder dialog: where the dialog opens, what a
// choice, a cancel and a dialog that cannot be shown give the page.
#include "lexo_app/methods/api.h"

#include "host/host.h"
#include "support.h"

#include <gtest/gtest.h>

#include <optional>

namespace lexo {
namespace {

namespace fs = std::filesystem;

// The current folder goes in as the argument, and the request seen by the responder shows where
// the dialog would open. The reply carries the answer's path, or an empty one after a cancel.
TEST(PickSyncFolder, OpensOnTheCurrentFolderAndGivesTheChoice) {
  testing::ProgramDir dir;
  const fs::path chosen = dir.path() / "Sync";
  auto host = host::make_headless_host();
  host::Window& window = host->create_window(host::WindowOptions{});
  Api api;
  api.set_window(&window);

  struct Case {
    const char* name;
    std::string current;
    host::DialogAnswer answer;
    // No value means the dialog is given no starting folder, as for an empty setting or a folder
    // that has since gone.
    std::optional<fs::path> start;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"a folder there", dir.path().string(), {chosen}, dir.path(), chosen.string()},
      {"a folder no longer there", (dir.path() / "gone").string(), {chosen}, std::nullopt, chosen.string()},
      {"nothing yet, cancelled", "", {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::DialogRequest seen;
    // Captures seen and c by reference, which live for one turn of the loop, so the responder must
    // be replaced before any later call.
    host->set_dialog_responder([&](const host::DialogRequest& r) {
      seen = r;
      return c.answer;
    });
    EXPECT_EQ(api.call("pick_sync_folder", json::array({c.current})), json({{"ok", true}, {"path", c.path}}));
    EXPECT_EQ(seen.kind, host::DialogRequest::Kind::folder);
    EXPECT_EQ(seen.start_dir, c.start);
  }

  host->set_dialog_responder(
      [](const host::DialogRequest&) -> host::DialogAnswer { throw host::HostError("ダイアログを出せません"); });
  // Called without the argument, it still gets as far as the dialog: the message ends with the
  // text of the thrown HostError.
  EXPECT_EQ(api.call("pick_sync_folder"),
            json({{"ok", false}, {"message", "フォルダを選べません: ダイアログを出せません"}}));
  // No set_window here, so there is no window to ask for a dialog, and the call answers ok false.
  Api windowless;
  EXPECT_EQ(windowless.call("pick_sync_folder")["ok"], false);
}

}  // namespace
}  // namespace lexo
