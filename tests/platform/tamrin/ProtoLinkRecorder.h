#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tamrin/IProtoLinkHandler.h"

/// Writes down what a link raises, for tests on any thread.
class ProtoLinkRecorder final : public IProtoLinkHandler {
 public:
  void onConnected() override { add("connected"); }
  void onError() override { add("error"); }
  void onClosed() override { add("closed"); }
  void onData(std::string_view bytes) override {
    const std::lock_guard lock(m_lock);
    m_packets.emplace_back(bytes);
    m_events.emplace_back("data");
    m_changed.notify_all();
  }

  std::vector<std::string> events() const {
    const std::lock_guard lock(m_lock);
    return m_events;
  }
  std::vector<std::string> packets() const {
    const std::lock_guard lock(m_lock);
    return m_packets;
  }

  /// Waits for an event of a real network; the limit only keeps a broken test from hanging.
  bool waitFor(const std::string& event, size_t count = 1) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), event)) >= count;
    });
  }

 private:
  void add(const char* event) {
    const std::lock_guard lock(m_lock);
    m_events.emplace_back(event);
    m_changed.notify_all();
  }

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
  std::vector<std::string> m_packets;
};

/// A signalling packet as the framing has it.
inline std::string signalPacket(uint32_t uri, std::string_view body) {
  std::string packet(10, '\0');
  const auto length = static_cast<uint32_t>(10 + body.size());
  const uint16_t code = 200;
  std::memcpy(packet.data(), &length, 4);
  std::memcpy(packet.data() + 4, &uri, 4);
  std::memcpy(packet.data() + 8, &code, 2);
  return packet + std::string(body);
}

/// A compact voice packet.
inline std::string audioPacket(std::string_view body) {
  std::string packet(4, '\0');
  const auto length = static_cast<uint16_t>(4 + body.size());
  std::memcpy(packet.data(), &length, 2);
  packet[2] = 2;
  packet[3] = static_cast<char>(0x80);
  return packet + std::string(body);
}
