/*
 * Renders an abnormal record as labelled text for the server. The stream operator fixes the field
 * order and hands addresses, proxy name, time and link block to local helpers, which append to the
 * same stream and keep no state between calls. A stored record can hold odd values, so the helpers
 * for time and UTF-16 text check their input and write a substitute for what they can't use.
 */
#include "protocol/StatisticsUserTrace.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <ostream>

namespace protocol::session {

namespace {

// Addresses are kept in network order: the first byte in memory is the first of the dotted four.
void writeIp(std::ostream& out, uint32_t ip) {
  // 0x0100007F comes out as 127.0.0.1.
  out << (ip & 0xFF) << '.' << (ip >> 8 & 0xFF) << '.' << (ip >> 16 & 0xFF) << '.' << (ip >> 24);
}

// A surrogate without its partner becomes U+FFFD, so the output stays valid UTF-8 whatever the
// input.
void writeUtf8(std::ostream& out, std::u16string_view text) {
  constexpr char32_t kReplacement = 0xFFFD;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment consumes the
      // second half, which the condition has already found.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code < 0xE000) {
      code = kReplacement;
    }
    if (code < 0x80) {
      out.put(static_cast<char>(code));
    } else if (code < 0x800) {
      out.put(static_cast<char>(0xC0 | code >> 6)).put(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.put(static_cast<char>(0xE0 | code >> 12)).put(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.put(static_cast<char>(0xF0 | code >> 18)).put(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out.put(static_cast<char>(0x80 | (code >> 6 & 0x3F))).put(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

bool toLocalTime(std::time_t time, std::tm& calendar) {
#ifdef _WIN32
  return localtime_s(&calendar, &time) == 0;
#else
  return localtime_r(&time, &calendar) != nullptr;
#endif
}

// The form of the C runtime's ctime, line end included. A stored stamp may be anything; one that is no calendar
// time with a four-digit year is written as its number.
void writeTimestamp(std::ostream& out, uint64_t timestamp) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm calendar{};
  // The order matters: the limit is tested before the cast, and weekday and month before they
  // index the tables.
  if (timestamp > static_cast<uint64_t>(std::numeric_limits<std::time_t>::max()) ||
      !toLocalTime(static_cast<std::time_t>(timestamp), calendar) || calendar.tm_year < -1900 ||
      calendar.tm_year > 9999 - 1900 || calendar.tm_wday < 0 || calendar.tm_wday > 6 || calendar.tm_mon < 0 ||
      calendar.tm_mon > 11) {
    out << timestamp;
    return;
  }
  std::array<char, 32> text{};
  // The width of three also sets the day off from the month: stamp 0 in UTC gives "Thu Jan  1
  // 00:00:00 1970", 25 characters with the line end, which fits the buffer.
  std::snprintf(text.data(), text.size(), "%s %s%3d %.2d:%.2d:%.2d %d\n", kDays[calendar.tm_wday],
                kMonths[calendar.tm_mon], calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec,
                calendar.tm_year + 1900);
  out << text.data();
}

void writeConnectCounts(std::ostream& out, const std::map<uint32_t, uint32_t>& counts) {
  const char* separator = "";
  // Entries come in order of the numeric key, whose low byte is printed first, so they don't look
  // sorted. An empty map writes nothing.
  for (const auto& [ip, count] : counts) {
    out << separator << '(';
    writeIp(out, ip);
    out << ':' << count << ')';
    separator = ",";
  }
}

void writeMediaLinks(std::ostream& out, const PAudioMediaLinkStat& links) {
  out << "{masterIp:";
  writeIp(out, links.masterIp);
  out << ",masterPort:" << links.masterPort << ",masterTCPConnectedTime:" << links.masterTCPConnectedTime
      << ",masterUDPConnectedTime:" << links.masterUDPConnectedTime << ", slaveIp:";
  writeIp(out, links.slaveIp);
  out << ",slavePort:" << links.slavePort << ",slaveTCPConnectedTime:" << links.slaveTCPConnectedTime
      << ",slaveUDPConnectedTime:" << links.slaveUDPConnectedTime << ",IP/TCP_ConnectCount:[";
  writeConnectCounts(out, links.tcpConnectCounts);
  out << "],\nIP/UDP_ConnectCount:[";
  writeConnectCounts(out, links.udpConnectCounts);
  out << "]}";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const AbnormalRecord& record) {
  out << "AbnormalRecord:{timestamp:";
  writeTimestamp(out, record.timestamp);
  // A timestamp written as a calendar time has ended its line, so sid then starts a new one. The
  // braces make each flag an int, printed as 0 or 1 even under boolalpha.
  out << ",sid:" << record.sid << ",abnormalTimes:" << record.abnormalTimes << ",Duration:" << record.duration
      << ",isDoubleLink:" << int{record.isDoubleLink} << ",isCompactAudio:" << int{record.isCompactAudio}
      << ",isMultiResend:" << int{record.isMultiResend} << ", proxyIpDNS:";
  writeUtf8(out, record.proxyIpDNS);
  out << ",rtt:" << record.rtt << ",\nmediaLinkStat:";
  writeMediaLinks(out, record.mediaLinkStat);
  return out << ",\nMediaProtoTracking:" << record.tracking << "}";
}

}  // namespace protocol::session
