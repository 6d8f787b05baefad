#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qvbase/Log.h"
#include "protocol/StatisticsUserTrace.h"
#include "rig/ManualClock.h"
#include "statistics/trace/UserTraceChannel.h"

namespace usertrace_test {

/// Keeps every log line as narrow text; the lines the user trace writes are ASCII but for paths.
class LogLines final : public ILogSink {
 public:
  LogLines() { SetLogSink(this); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  ~LogLines() { SetLogSink(nullptr); }

  bool isEnabled(uint16_t) override { return true; }
  void write(const LogLine& line) override {
    std::string text;
    for (char16_t unit : line.text) text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    const std::lock_guard lock(m_mutex);
    m_lines.push_back(std::string(line.function) + ": " + text);
  }

  /// The lines that hold `part`.
  std::vector<std::string> with(const std::string& part) {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> found;
    std::copy_if(m_lines.begin(), m_lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.find(part) != std::string::npos; });
    return found;
  }
  void clear() {
    const std::lock_guard lock(m_mutex);
    m_lines.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

/// What the channel around a user trace would have: figures it hands out and what it was given.
class FakeChannel final : public UserTraceChannel {
 public:
  uint32_t uid = 77;
  protocol::session::PAudioMediaLinkStat links;
  AbnormalContext context;
  std::vector<protocol::session::PClientMediaTraceInfo> traces;
  std::vector<uint32_t> emittedReceived;  ///< recvVoicePkts of each minute handed on.
  uint32_t refreshes = 0;

  uint32_t ownUid() override { return uid; }
  void refreshTracking(protocol::session::MediaProtoTracking&) override { ++refreshes; }
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) override { stat = links; }
  AbnormalContext abnormalContext() override { return context; }
  void sendTrace(const protocol::session::PClientMediaTraceInfo& trace) override { traces.push_back(trace); }
  void emitMinute(protocol::session::PRecvAudioPktProcessStat& counters) override {
    emittedReceived.push_back(counters.recvVoicePkts);
  }
};

/// A fresh data folder for each test; other builds may run the same test at the same time.
class DataFolder {
 public:
  DataFolder() {
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_path = std::filesystem::temp_directory_path() / ("usertrace-" + test + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_path);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
  ~DataFolder() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace usertrace_test
