#include "platform/tav/BlockBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/tav/Errors.h"

namespace tav {
namespace {

constexpr uint32_t kBlock = BlockBuffer::kBlockSize;
constexpr uint32_t kMaxBytes = BlockBuffer::kMaxBlocks * kBlock;

TEST(BlockBufferTest, GrowsByWholeBlocksOnlyWhenBytesArrive) {
  struct Case {
    uint32_t appended;
    uint32_t blocks;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{kBlock, 1}, Case{kBlock + 1, 2}, Case{3 * kBlock, 3}}) {
    SCOPED_TRACE(c.appended);
    BlockBuffer buffer;
    const std::string bytes(c.appended, 'x');
    buffer.append(bytes.data(), bytes.size());
    EXPECT_EQ(buffer.blocks(), c.blocks);
    EXPECT_EQ(buffer.size(), c.appended);
    EXPECT_EQ(buffer.data() == nullptr, c.blocks == 0);
  }
}

TEST(BlockBufferTest, KeepsItsBytesAcrossGrowth) {
  BlockBuffer buffer;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = std::to_string(i) + ";";
    buffer.append(piece.data(), piece.size());
    expected += piece;
  }
  EXPECT_EQ(buffer.view(), expected);
  EXPECT_EQ(buffer.blocks(), (expected.size() + kBlock - 1) / kBlock);
}

TEST(BlockBufferTest, AppendsFromItsOwnBytesWhileGrowing) {
  BlockBuffer buffer;
  const std::string first(kBlock, 'a');
  buffer.append(first.data(), first.size());
  buffer.append(buffer.data(), buffer.size());  // The source is freed by the growth that it causes.
  EXPECT_EQ(buffer.view(), first + first);
}

TEST(BlockBufferTest, ResizeZeroFillsGrowthAndKeepsCapacityWhenShrinking) {
  BlockBuffer buffer;
  buffer.append("abc", 3);
  buffer.resize(kBlock + 10);
  EXPECT_EQ(buffer.view().substr(0, 3), "abc");
  EXPECT_EQ(buffer.view().substr(3), std::string(kBlock + 7, '\0'));
  EXPECT_EQ(buffer.blocks(), 2u);

  buffer.resize(2);
  EXPECT_EQ(buffer.view(), "ab");
  EXPECT_EQ(buffer.blocks(), 2u);
}

// Untouched pages cost nothing, so the whole gigabyte can be asked for.
TEST(BlockBufferTest, ReachesTheLastBlockAndRefusesOneMore) {
  BlockBuffer buffer;
  ASSERT_TRUE(buffer.increase_capacity(kMaxBytes));
  EXPECT_EQ(buffer.blocks(), BlockBuffer::kMaxBlocks);
  EXPECT_FALSE(buffer.increase_capacity(kMaxBytes + 1));
}

TEST(BlockBufferTest, RefusesAnyRequestBeyondTheLimitWithoutChange) {
  for (const uint64_t request : {uint64_t{kMaxBytes} - 2, uint64_t{kMaxBytes}, uint64_t{UINT32_MAX}}) {
    SCOPED_TRACE(request);
    BlockBuffer buffer;
    buffer.append("abc", 3);
    EXPECT_FALSE(buffer.increase_capacity(request));
    // The source is never read: the growth fails first.
    try {
      buffer.append("x", request);
      FAIL() << "no error";
    } catch (const PackError& error) {
      EXPECT_STREQ(error.what(), "append buffer overflow");
    }
    try {
      buffer.resize(static_cast<uint32_t>(request + 3 > UINT32_MAX ? UINT32_MAX : request + 3));
      FAIL() << "no error";
    } catch (const PackError& error) {
      EXPECT_STREQ(error.what(), "resize buffer overflow");
    }
    EXPECT_EQ(buffer.view(), "abc");
    EXPECT_EQ(buffer.blocks(), 1u);
  }
}

TEST(BlockBufferTest, CountsTheBlocksThatAllBuffersHold) {
  const uint32_t before = BlockBuffer::currentTotalBlocks();
  {
    BlockBuffer buffer;
    buffer.resize(2 * kBlock + 1);
    EXPECT_EQ(BlockBuffer::currentTotalBlocks(), before + 3);
    EXPECT_GE(BlockBuffer::peakTotalBlocks(), before + 3);
  }
  EXPECT_EQ(BlockBuffer::currentTotalBlocks(), before);
}

// A block that one buffer gave back serves the next, never one that is still in use, and the counters see each.
TEST(BlockBufferTest, BuffersAliveTogetherNeverShareABlock) {
  const uint32_t before = BlockBuffer::currentTotalBlocks();
  for (int round = 0; round < 3; ++round) {
    BlockBuffer first, second;
    first.resize(1);
    second.resize(1);
    ASSERT_NE(first.data(), second.data());
    first.data()[0] = 'a';
    second.data()[0] = 'b';
    {
      BlockBuffer third;
      third.resize(1);
      EXPECT_NE(third.data(), first.data());
      EXPECT_NE(third.data(), second.data());
      EXPECT_EQ(BlockBuffer::currentTotalBlocks(), before + 3);
    }
    EXPECT_EQ(first.view(), "a");
    EXPECT_EQ(second.view(), "b");
    EXPECT_EQ(BlockBuffer::currentTotalBlocks(), before + 2);
  }
  EXPECT_EQ(BlockBuffer::currentTotalBlocks(), before);
}

}  // namespace
}  // namespace tav
