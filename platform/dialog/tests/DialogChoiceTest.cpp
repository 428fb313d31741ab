// Which dialog backend a program starts with.

#include "platform/dialog/Dialog.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogChoiceTest, ScriptThenNameThenTheWindowBackend) {
  struct Case {
    const char* script;  // GAME_DIALOG_SCRIPT
    const char* name;    // GAME_DIALOG
    const char* window;  // the dialog backend that follows the window layer's backend
    const char* chosen;
  };
  const Case cases[] = {
      {nullptr, nullptr, "headless", "headless"},
      {nullptr, "", "headless", "headless"},
      {nullptr, nullptr, "gtk", "gtk"},
      {nullptr, "headless", "gtk", "headless"},
      {nullptr, "gtk", "headless", "gtk"},
      // A window backend that names no dialogs leaves the headless driver.
      {nullptr, nullptr, "", "headless"},
      // A driver script is played by the headless driver, whatever else is asked for.
      {"actions.txt", "gtk", "gtk", "headless"},
      {"", nullptr, "gtk", "gtk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dlg::chooseBackendName(c.script, c.name, c.window), c.chosen)
        << (c.script ? c.script : "-") << " " << (c.name ? c.name : "-") << " " << c.window;
  }
}

}  // namespace
