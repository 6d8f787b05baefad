#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

inline constexpr const char* kLogModule = "Voxtrum";
/// The name under which the link library logs; a few of our lines appear under it too.
inline constexpr const char* kSiblingLogModule = "Morvane";
inline constexpr uint16_t kLogLevel = 1;

/// Logs an address in dotted form, and formats it only if the line is written.
struct LogIp {
  uint32_t ip;
};

/// One log line. It collects wide text and hands it to the sink when it is destroyed; while its level is disabled it
/// formats nothing, and the sink gets an empty text.
class LogRecord {
 public:
  /// The three names are not copied: they are literals.
  LogRecord(const char* module, uint16_t level, const char* file, uint16_t line, const char* function);
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;
  ~LogRecord();

  /// Takes narrow text (ANSI), wide text, integers, enums, doubles, bools, pointers and LogIp.
  template <class T>
  LogRecord& operator<<(const T& item) {
    if (m_enabled) append(item);
    return *this;
  }

  /// Whether the sink wanted this level when the record was made.
  bool enabled() const { return m_enabled; }

  /// The text so far; it is kept terminated.
  std::u16string_view text() const { return {m_text, m_length}; }

  /// Makes room for `count` more characters and returns where they go; nothing is written.
  char16_t* reserve(size_t count);

 private:
  static constexpr size_t kInlineSize = 512;

  void append(const char* text) { append(text != nullptr ? std::string_view(text) : std::string_view()); }
  void append(const char16_t* text) { append(text != nullptr ? std::u16string_view(text) : std::u16string_view()); }
  void append(std::string_view text);
  void append(std::u16string_view text);
  void append(const void* pointer);
  void append(LogIp address);
  void append(std::same_as<bool> auto value) { append(value ? u"true" : u"false"); }
  void append(std::floating_point auto value) { appendFixed(value); }
  void append(std::signed_integral auto value) { appendSigned(value); }

  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) void append(T value) { appendUnsigned(value); }

  template <class T>
  requires std::is_enum_v<T>
  void append(T value) { append(static_cast<std::underlying_type_t<T>>(value)); }

  void appendUnsigned(uint64_t value);
  void appendSigned(int64_t value);
  void appendFixed(double value);

  template <class Char>
  void appendUnits(std::basic_string_view<Char> text);

  char16_t m_buf[kInlineSize];
  std::unique_ptr<char16_t[]> m_heap;
  char16_t* m_text = m_buf;  // Always terminated.
  size_t m_length = 0;
  size_t m_capacity = kInlineSize - 1;
  const char* m_module;
  const char* m_file;
  const char* m_function;
  uint16_t m_level;
  uint16_t m_line;
  bool m_enabled;
};

/// A line that names its own place: `LOG_RECORD("AudioReceiver::onData") << "FEC Recovered " << count;`
#define LOG_RECORD(function) LogRecord(kLogModule, kLogLevel, __FILE__, __LINE__, function)
#define SIBLING_LOG_RECORD(function) LogRecord(kSiblingLogModule, kLogLevel, __FILE__, __LINE__, function)
