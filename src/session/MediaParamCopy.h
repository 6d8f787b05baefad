#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

/// The server's media parameters as they have accumulated: keys never go, later values win. The task thread writes;
/// the engine's thread, the sender thread and the statistics read, the first for every frame, so a read takes no
/// lock: each key has a fixed place in one of the pages of 256 keys, and a page once made stays until the copy goes.
/// A read racing a merge sees each key as before or as after it.
class MediaParamCopy {
 public:
  MediaParamCopy() = default;
  MediaParamCopy(const MediaParamCopy&) = delete;
  MediaParamCopy& operator=(const MediaParamCopy&) = delete;
  ~MediaParamCopy() = default;

  /// Adds or overwrites every pair. A transport style other than 0, 1 or 2 is kept as 0.
  void merge(const std::map<uint16_t, uint32_t>& params);
  std::optional<uint32_t> find(uint16_t key) const;
  /// 0 for a key never set.
  uint32_t get(uint16_t key) const;

 private:
  static constexpr size_t kPageKeys = 256;
  static constexpr size_t kPages = (size_t{UINT16_MAX} + 1) / kPageKeys;

  struct Entry {
    std::atomic<bool> set{false};  // stored after the value, and never cleared
    std::atomic<uint32_t> value{0};
  };
  using Page = std::array<Entry, kPageKeys>;

  /// Null for a key never set.
  const Entry* entryOf(uint16_t key) const;

  // Serialises the writers, and guards the pages' ownership.
  std::mutex m_writeLock;
  std::array<std::unique_ptr<Page>, kPages> m_owned;
  // What the readers go by: each page published once it exists.
  std::array<std::atomic<const Page*>, kPages> m_pages{};
};
