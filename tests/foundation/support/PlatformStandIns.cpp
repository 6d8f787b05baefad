// The few platform calls that the foundation needs and whose own sources are still to come. Each part stands aside
// by itself as soon as the platform's source appears; the whole file goes when all three have.

#include <iconv.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/os/Clock.h"
#include "platform/os/Text.h"
#include "platform/tamrin/ProtoHelper.h"

#if !__has_include("platform/os/Text.cpp")
namespace os {

std::u16string fromAnsi(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  iconv_t converter = iconv_open("UTF-16LE", "GBK");
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* out = reinterpret_cast<char*>(wide.data());
  size_t outLeft = wide.size() * sizeof(char16_t);
  iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  wide.resize(wide.size() - outLeft / sizeof(char16_t));
  return wide;
}

}  // namespace os
#endif

#if !__has_include("platform/os/Clock.cpp")
namespace os {
namespace {
std::atomic<IClock*> g_clock{nullptr};
}  // namespace

void setClock(IClock* clock) { g_clock = clock; }

uint32_t nowMs() {
  if (IClock* clock = g_clock) return clock->nowMs();
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace os
#endif

#if !__has_include("platform/tamrin/ProtoHelper.cpp")
namespace ProtoHelper {

std::string IPToString(uint32_t ip) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &ip, text, sizeof text);
  return text;
}

}  // namespace ProtoHelper
#endif
