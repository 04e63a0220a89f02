// Qt's own remembered state lands in the folder it is pointed at, the file dialog's included.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QSettings>

#include <filesystem>

#include "platform/toolkit_settings.h"
#include "temp_dir.h"

using namespace kova;
namespace fs = std::filesystem;

TEST(ToolkitSettings, TheFileDialogRemembersItsFolderInsideTheGivenFolder) {
  test::TempDir dir("toolkit-settings");
  const fs::path folder = dir.path() / "toolkit";
  // Called before the dialog is made, so the dialog is both created and destroyed with the folder
  // already set.
  platform::keep_toolkit_settings_in(folder);
  const fs::path visited = dir.path() / "visited";
  fs::create_directories(visited);
  {
    // The dialog saves its state when it is destroyed, so the inner block has to end before the
    // file is looked for.
    QFileDialog dialog(nullptr, QString(), QString::fromStdString(visited.string()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
  }
  const fs::path file = folder / "QtProject.conf";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(QSettings(QSettings::UserScope, "QtProject").fileName().toStdString(), file.string());
  // Opened by path and as INI, so reading the stored folder does not go through the user-scope
  // lookup checked just above.
  QSettings stored(QString::fromStdString(file.string()), QSettings::IniFormat);
  EXPECT_TRUE(stored.value("FileDialog/lastVisited").toString().contains("visited"));
}
