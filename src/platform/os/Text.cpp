#include "platform/os/Text.h"

#include <algorithm>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <cerrno>
#endif

namespace os {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

#ifdef _WIN32

/// Converts the whole of `bytes`, or nothing when the code page cannot take one of its sequences. Appends to `wide`.
bool appendStrict(std::u16string& wide, std::string_view bytes) {
  const int size = static_cast<int>(bytes.size());
  const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (count <= 0) return false;
  const size_t at = wide.size();
  wide.resize(at + static_cast<size_t>(count));
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, reinterpret_cast<wchar_t*>(wide.data() + at),
                      count);
  return true;
}

std::u16string ansiToWide(std::string_view text) {
  std::u16string wide;
  if (appendStrict(wide, text)) return wide;
  // Left to itself the system would put its own default character where a sequence does not map, or drop it. So
  // the text goes sequence by sequence, each as short as converts, and what never does is a replacement per byte.
  CPINFO info{};
  const size_t longest = GetCPInfo(CP_ACP, &info) != 0 ? std::max<size_t>(1, info.MaxCharSize) : 1;
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 1;
    while (length <= longest && i + length <= text.size() && !appendStrict(wide, text.substr(i, length))) ++length;
    if (length > longest || i + length > text.size()) {
      wide.push_back(kReplacement);
      length = 1;
    }
    i += length;
  }
  return wide;
}

#else

/// One direction of the code page's conversion. A descriptor holds state, so each conversion opens its own: only
/// text beyond ASCII gets here, and no per-thread object with a destructor is safe on every runtime.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports a failure as the handle (iconv_t)-1.
  bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

  /// Converts what it can. At a sequence that it cannot take, `skip` is given the output; it writes the replacement
  /// and says how many input bytes to pass over.
  template <class Skip>
  std::string convert(std::string_view input, Skip skip) {
    std::string output;
    output.resize(input.size() * 2 + 16);
    // iconv takes its input through char** for old interfaces' sake; it never writes to it.
    char* in = const_cast<char*>(input.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    size_t inLeft = input.size();
    size_t done = 0;
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      char* out = output.data() + done;
      size_t outLeft = output.size() - done;
      const size_t result = iconv(m_cd, &in, &inLeft, &out, &outLeft);
      done = output.size() - outLeft;
      if (result != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        output.resize(output.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: a sequence that the code page lacks, or one cut off at the end.
      const size_t skipped = std::min(inLeft, std::max<size_t>(1, skip(output, done)));
      in += skipped;
      inLeft -= skipped;
    }
    output.resize(done);
    return output;
  }

 private:
  iconv_t m_cd;
};

void appendUnit(std::string& output, size_t& done, char16_t unit) {
  if (output.size() < done + 2) output.resize(done + 16);
  output[done++] = static_cast<char>(unit & 0xFF);
  output[done++] = static_cast<char>(unit >> 8);
}

std::u16string unitsFromBytes(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

std::u16string ansiToWide(std::string_view text) {
  Converter converter("UTF-16LE", "GBK");
  if (!converter.valid()) return std::u16string(text.size(), kReplacement);
  return unitsFromBytes(converter.convert(text, [](std::string& output, size_t& done) -> size_t {
    appendUnit(output, done, kReplacement);
    return 1;
  }));
}

#endif

}  // namespace

std::u16string fromAnsi(std::string_view text) {
  if (isAscii(text)) return {text.begin(), text.end()};
  return ansiToWide(text);
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  size_t i = 0;
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
  while (i < text.size()) {
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
      wide.push_back(lead);
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    }
    size_t taken = 1;
    while (length > 0 && taken < length && i + taken < text.size() && (byte(i + taken) & 0xC0) == 0x80) {
      code = code << 6 | (byte(i + taken) & 0x3Fu);
      ++taken;
    }
    // A broken or overlong sequence, or a surrogate written out, is one replacement for the bytes it spans.
    if (length == 0 || taken < length || code < least || code > 0x10FFFF || isHighSurrogate(code) ||
        isLowSurrogate(code)) {
      wide.push_back(kReplacement);
      i += taken;
      continue;
    }
    i += taken;
    if (code < 0x10000) {
      wide.push_back(static_cast<char16_t>(code));
    } else {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
  return wide;
}

std::string toUtf8(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (isHighSurrogate(code) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
      code = kReplacement;
    }
    const auto put = [&](char32_t value) { narrow.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | code >> 6), put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      put(0xE0 | code >> 12), put(0x80 | (code >> 6 & 0x3F)), put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | code >> 18), put(0x80 | (code >> 12 & 0x3F)), put(0x80 | (code >> 6 & 0x3F)),
          put(0x80 | (code & 0x3F));
    }
  }
  return narrow;
}

}  // namespace os
