/*
 * Gathers counts for a window and a table of its seconds, and logs them when check finds the
 * window over. There is no timer, so a window lasts until the first check at or after ten seconds.
 * The owner raises the fields of counts directly, while the count methods fill the table.
 */
#include "audio/jitter/JitterPeriodicLog.h"

#include "foundation/LogRecord.h"

JitterPeriodicLog::Second& JitterPeriodicLog::secondOf(uint32_t nowMs) {
  // A time 3,400 ms into the window lands in slot 3. A time before the window's start wraps to a
  // huge number and so goes to m_outside, as does one past the last slot.
  const uint32_t second = (nowMs - m_windowStartMs) / 1000;
  return m_started && second < kSeconds ? m_seconds[second] : m_outside;
}

void JitterPeriodicLog::check(uint32_t nowMs, const Status& status) {
  // The first call only opens the window; what counts held before it goes into the first report.
  if (!m_started) {
    m_started = true;
    m_windowStartMs = nowMs;
    return;
  }
  if (nowMs - m_windowStartMs < kWindowMs) return;

  // A buffer that plays much less than it takes, or that keeps growing, is worth the detail.
  const bool falling = uint64_t{counts.handedOut} < uint64_t{counts.puts} * 80 / 100;
  // The first comparison keeps the unsigned subtraction from wrapping when the buffer shrank.
  // Growing from 20 to 36 frames qualifies, to 35 does not.
  const bool growing = status.count > m_countAtLastLog && status.count - m_countAtLastLog > 15;
  // Of 500 puts, 399 handed out counts as falling and 400 does not.
  if (falling || growing) {
    LogRecord line = LOG_RECORD("CAudioJitterBuffer::putFrame");
    line << "Get and add stat:"
         << " getTotal: " << counts.gets << " getSuccess: " << counts.handedOut
         << " getEmptyFrames: " << counts.emptyHandedOut << " addTotal:" << counts.puts << " addFail1:" << 0u
         << " addFail2:" << counts.refused << " insertFrameRet:[" << counts.insertResults[0] << ","
         << counts.insertResults[1] << "," << counts.insertResults[2] << "," << counts.insertResults[3] << "]"
         << "\r\n"
         << "per second stat [add,addSucc,get,getSucc]:";
    for (const Second& second : m_seconds)
      line << " [" << second[0] << "," << second[1] << "," << second[2] << "," << second[3] << "]";
  }
  LOG_RECORD("CAudioJitterBuffer::putFrame")
      << "uid " << status.uid << ", streamType: " << status.streamType << ", jitter buffer len: " << status.count
      << ", preFetchCnt: " << status.prefetch << ", add: " << counts.puts << ", get: " << counts.gets
      << ", nomatch: " << counts.mismatches << ", lost1: " << counts.skippedLost << ", lost2: " << counts.jumpLost
      << ", discard1: " << counts.skippedDropped << ", discard2: " << counts.clearReported
      << ", discard3: " << counts.discardReported << ", retrieve: " << counts.retrieved
      << ", discardFrame len: " << status.secondary << ", jitter buffer delay: " << status.bufferedDelayMs
      << ", get empty frame(s): " << counts.emptyHandedOut;

  // Zeroed only after both log lines have read the figures.
  counts = {};
  m_seconds = {};
  // The next window starts at this check, not ten seconds after the last start, so a late check
  // does not shorten it.
  m_windowStartMs = nowMs;
  m_countAtLastLog = status.count;
}
