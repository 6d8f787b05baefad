#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include "platform/qvutility/ufile.h"

namespace {

namespace fs = std::filesystem;
using QvUtility::ufile::FileExist;
using QvUtility::ufile::ReadFileData;
using QvUtility::ufile::WriteFileData;

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Other builds may run the same test at the same time.
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_folder = fs::temp_directory_path() / ("qvutility-" + test + "-" + std::to_string(getpid()));
    fs::remove_all(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  // Whatever lies beside the file, such as a temporary left behind.
  static std::vector<fs::path> othersThan(const fs::path& file) {
    std::vector<fs::path> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path() != file) others.push_back(entry.path());
    return others;
  }

  fs::path m_folder;
};

TEST_F(FileTest, AWrittenFileReadsBackByteForByte) {
  const fs::path file = m_folder / "deeper" / "VoxtraException.trace";
  EXPECT_FALSE(ReadFileData(file));
  EXPECT_FALSE(FileExist(file));

  const std::string bytes("\x02\x00\xff\r\n\x1a", 6);
  ASSERT_TRUE(WriteFileData(file, bytes)) << "the missing folders are made";
  EXPECT_TRUE(FileExist(file));
  EXPECT_EQ(ReadFileData(file), bytes);

  const std::string large(100000, 'x');  // more than one read
  ASSERT_TRUE(WriteFileData(file, large));
  EXPECT_EQ(ReadFileData(file), large);
  ASSERT_TRUE(WriteFileData(file, ""));
  EXPECT_EQ(ReadFileData(file), "");
  EXPECT_TRUE(othersThan(file).empty());
}

TEST_F(FileTest, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  const fs::path file = m_folder / "records";
  const std::string old(1000, 'o');
  ASSERT_TRUE(WriteFileData(file, old));

  constexpr size_t kNewSize = size_t{256} * 1024, kFailsAt = size_t{64} * 1024;
#ifdef _WIN32
  // Windows has no file-size limit that a process can set for itself. There the system refuses the write once the
  // new file is open: the bytes it is handed run, a quarter of the way in, into memory that it may not read.
  char* const content = static_cast<char*>(VirtualAlloc(nullptr, kNewSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(content, nullptr);
  std::fill_n(content, kNewSize, 'n');
  DWORD access = 0;
  ASSERT_TRUE(VirtualProtect(content + kFailsAt, kNewSize - kFailsAt, PAGE_NOACCESS, &access));
  errno = 0;
  const bool written = WriteFileData(file, std::string_view(content, kNewSize));
  const int reason = errno;
  VirtualFree(content, 0, MEM_RELEASE);
  constexpr int kExpected = EINVAL;
#else
  // The disk fills up, as far as this process can tell, a quarter of the way into the new content.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = kFailsAt;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  errno = 0;
  const bool written = WriteFileData(file, std::string(kNewSize, 'n'));
  const int reason = errno;
  setrlimit(RLIMIT_FSIZE, &saved);
  constexpr int kExpected = EFBIG;
#endif

  EXPECT_FALSE(written);
  EXPECT_EQ(reason, kExpected);
  EXPECT_EQ(ReadFileData(file), old);
  EXPECT_TRUE(othersThan(file).empty()) << "the half-written temporary is gone";
}

TEST_F(FileTest, AFileThatCannotTakeTheOldOnesPlaceIsDroppedAndSaysWhy) {
  const fs::path file = m_folder / "records";
  fs::create_directories(file / "inside");  // a folder where the file should be
  errno = 0;
  EXPECT_FALSE(WriteFileData(file, "new"));
  EXPECT_NE(errno, 0);
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  EXPECT_TRUE(othersThan(file).empty());
  EXPECT_FALSE(ReadFileData(file));

  errno = 0;
  EXPECT_FALSE(WriteFileData(file / "inside", "new")) << "cannot open a folder as a file";
  EXPECT_NE(errno, 0);
}

// A reader meets the old content or the new one, never a mix or a part. Where the system cannot give the name to a new
// file while the old one is open (Windows before 10, and Wine), the old one steps aside first, and a reader may then
// find no file for a moment; it never finds a wrong one.
TEST_F(FileTest, ReadersNeverMeetAPartOfAReplacement) {
  const fs::path file = m_folder / "records";
  const std::string first(200000, 'a'), second(100000, 'b');
  ASSERT_TRUE(WriteFileData(file, first));

  std::atomic<bool> done{false};
  std::atomic<int> partial{0}, missing{0};
  std::thread reader([&] {
    while (!done) {
      const std::optional<std::string> seen = ReadFileData(file);
      if (!seen) {
        ++missing;
      } else if (*seen != first && *seen != second) {
        ++partial;
      }
    }
  });
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(WriteFileData(file, i % 2 ? first : second));
  done = true;
  reader.join();
  EXPECT_EQ(partial, 0);
#ifndef _WIN32
  EXPECT_EQ(missing, 0);
#endif
  EXPECT_TRUE(ReadFileData(file) == first) << "the last write's content";
  EXPECT_TRUE(othersThan(file).empty());
}

// A write while a reader has the file open replaces it, and that reader goes on with the old content.
TEST_F(FileTest, AWriteWhileTheFileIsOpenForReadingReplacesIt) {
  const fs::path file = m_folder / "records";
  ASSERT_TRUE(WriteFileData(file, "old records"));
  {
    // Opened the way the module's own reader opens it, so that the write is allowed to replace it.
#ifdef _WIN32
    const HANDLE open = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
#else
    std::ifstream open(file, std::ios::binary);
    ASSERT_TRUE(open);
#endif
    errno = 0;
    EXPECT_TRUE(WriteFileData(file, "new records")) << "errno " << errno;
    EXPECT_EQ(ReadFileData(file), "new records");
    std::string kept(11, '\0');
#ifdef _WIN32
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(open, kept.data(), static_cast<DWORD>(kept.size()), &read, nullptr));
    CloseHandle(open);
#else
    open.read(kept.data(), static_cast<std::streamsize>(kept.size()));
#endif
    EXPECT_EQ(kept, "old records");
  }
  EXPECT_EQ(ReadFileData(file), "new records");
  EXPECT_TRUE(othersThan(file).empty());
}

}  // namespace
