#pragma once

#include <cstdint>
#include <map>
#include <mutex>

/// The first packet of each speaker's current talk spurt, as last announced. Announcements may arrive on several
/// links' threads at once.
class SpeakerTable {
 public:
  /// Stores `firstSeq` for the speaker; true when it differs from what was stored (a speaker never heard counts as 0).
  bool update(uint32_t uid, uint32_t firstSeq);

 private:
  // Guards the table.
  std::mutex m_lock;
  std::map<uint32_t, uint32_t> m_firstSeqs;
};
