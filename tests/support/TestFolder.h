#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace test {

/// A fresh folder of the running test's own, gone with all it holds when the folder goes, even where a test took
/// away its rights. Other builds may run the same test at the same time, so the name carries the process too.
class TestFolder {
 public:
  explicit TestFolder(std::string_view prefix) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_path =
        std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + test + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_path);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace test
