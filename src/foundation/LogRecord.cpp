/*
 * Gathers one log line as UTF-16 and passes it to DoLog when the record is destroyed. Text,
 * numbers and pointers all end in appendUnits, which gets its room from reserve; the text starts
 * in the inline buffer and moves to the heap once it outgrows that.
 */
#include "foundation/LogRecord.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "platform/os/Text.h"
#include "platform/qvbase/Log.h"
#include "platform/tamrin/ProtoHelper.h"

namespace {

// A number whose text is longer than this is left out.
constexpr size_t kMaxNumberLength = 31;

class NumberText {
 public:
  template <class... Arguments>
  explicit NumberText(Arguments... arguments) {
    // to_chars adds no terminator and fails if the text does not fit; the length then stays 0 and
    // nothing is logged for the number. 1e30 with six decimals needs 38 characters, so it is
    // dropped.
    const auto [end, error] = std::to_chars(m_digits, m_digits + kMaxNumberLength, arguments...);
    if (error == std::errc()) m_length = end - m_digits;
  }

  std::string_view view() const { return {m_digits, m_length}; }

 private:
  char m_digits[kMaxNumberLength];
  size_t m_length = 0;
};

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
}

}  // namespace

LogRecord::LogRecord(const char* module, uint16_t level, const char* file, uint16_t line, const char* function)
    : m_module(module),
      m_file(file),
      m_function(function),
      m_level(level),
      m_line(line),
      m_enabled(IsLogLevelEnabled(level)) {
  m_buf[0] = u'\0';
}

LogRecord::~LogRecord() { DoLog(m_level, m_module, m_file, m_line, m_function, m_text); }

char16_t* LogRecord::reserve(size_t count) {
  if (m_length + count > m_capacity) {
    // The extra one is for the terminator, which m_capacity leaves out: 500 characters plus 100
    // more give bit_ceil(601) = 1024 and a capacity of 1023.
    const size_t size = std::bit_ceil(m_length + count + 1);
    auto larger = std::make_unique_for_overwrite<char16_t[]>(size);
    std::copy_n(m_text, m_length + 1, larger.get());
    // The old text may lie in m_heap itself, so it is copied, terminator included, before this
    // frees it.
    m_heap = std::move(larger);
    m_text = m_heap.get();
    m_capacity = size - 1;
  }
  return m_text + m_length;
}

template <class Char>
void LogRecord::appendUnits(std::basic_string_view<Char> text) {
  *std::copy(text.begin(), text.end(), reserve(text.size())) = u'\0';
  m_length += text.size();
}

void LogRecord::append(std::string_view text) {
  // ASCII widens unit by unit; other bytes must be decoded from ANSI first.
  if (isAscii(text)) return appendUnits(text);
  append(os::fromAnsi(text));
}

void LogRecord::append(std::u16string_view text) { appendUnits(text); }

void LogRecord::append(const void* pointer) {
  char text[kMaxNumberLength + 1];
  std::snprintf(text, sizeof text, "0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
  appendUnits(std::string_view(text));
}

void LogRecord::append(LogIp address) { append(ProtoHelper::IPToString(address.ip)); }

void LogRecord::appendUnsigned(uint64_t value) { appendUnits(NumberText(value).view()); }

void LogRecord::appendSigned(int64_t value) { appendUnits(NumberText(value).view()); }

void LogRecord::appendFixed(double value) { appendUnits(NumberText(value, std::chars_format::fixed, 6).view()); }
