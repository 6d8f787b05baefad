#pragma once

#include <cstdint>
#include <map>
#include <span>

class Voxtra;

namespace protocol::session {
struct HostRequest;
}

/// The host's requests to a channel, by type. The host's thread.
class AudioReqHandler {
 public:
  explicit AudioReqHandler(Voxtra* owner);
  ~AudioReqHandler();

  void handle(const protocol::session::HostRequest* request);
  int getRequestTypeCount() const;
  void getRequestTypes(std::span<uint32_t> out) const;

 private:
  using Handler = void (AudioReqHandler::*)(const protocol::session::HostRequest&);

  Voxtra* m_owner;
  std::map<uint32_t, Handler> m_handlers;
};
