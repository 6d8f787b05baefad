/*
 * Checks that the module and channel folders have defaults which the host can override and, by
 * setting an empty path, restore.
 */
#include <gtest/gtest.h>

#include "platform/qvutility/AppDataPath.h"
#include "platform/qvutility/ufile.h"

namespace {

namespace fs = std::filesystem;
namespace AppDataPath = QvUtility::AppDataPath;
namespace ufile = QvUtility::ufile;

TEST(FolderTest, TheModuleFolderIsTheLibrarysUntilTheHostChoosesAnother) {
  // Taken before the override, as the value that the reset must bring back.
  const fs::path library = ufile::GetModulePathDir();
  EXPECT_TRUE(library.is_absolute());
  EXPECT_TRUE(ufile::FileExist(library / VOXTRA_PLATFORM_FILE_NAME));

  ufile::SetModulePathDir(fs::temp_directory_path());
  EXPECT_EQ(ufile::GetModulePathDir(), fs::temp_directory_path());
  ufile::SetModulePathDir({});
  EXPECT_EQ(ufile::GetModulePathDir(), library);
}

TEST(FolderTest, TheChannelFolderIsTheUsersDataUntilTheHostChoosesAnother) {
  const fs::path data = AppDataPath::GetChannelPath();
  EXPECT_TRUE(data.is_absolute());
  EXPECT_EQ(data.filename(), "voxtra");

  const fs::path chosen = fs::temp_directory_path() / "channel-data";
  AppDataPath::SetChannelPath(chosen);
  // Compared with a file name appended, so that a trailing separator on the returned folder makes
  // no difference.
  EXPECT_EQ(AppDataPath::GetChannelPath() / "VoxtraException.trace", chosen / "VoxtraException.trace");
  AppDataPath::SetChannelPath({});
  EXPECT_EQ(AppDataPath::GetChannelPath(), data);
}

}  // namespace
