/*
 * Times one datagram's round trip over loopback using nothing but plain system calls. Each socket
 * is bound to a port the system picks, the sender is connected to the receiver, and each iteration
 * sends once and then reads once on the same thread. A failed setup or a short transfer ends the
 * run with an error.
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

namespace {

constexpr size_t kDatagramSize = 200;

/// A UDP socket on 127.0.0.1 at a port of the system's choosing, closed with its owner.
class LoopbackSocket {
 public:
  LoopbackSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    if (m_fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, so bind picks a free one. getsockname then reads it
    // back into m_address, which connectTo needs when this socket is the peer.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &length) != 0) {
      ::close(std::exchange(m_fd, -1));
    }
  }
  ~LoopbackSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool valid() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  bool connectTo(const LoopbackSocket& peer) const {
    return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer.m_address), sizeof peer.m_address) == 0;
  }

 private:
  int m_fd;
  sockaddr_in m_address{};
};

// The yardstick: one 200-byte datagram sent and received on loopback with plain sockets, on one thread.
void BareUdp(benchmark::State& state) {
  const LoopbackSocket sender, receiver;
  if (!sender.valid() || !receiver.valid() || !sender.connectTo(receiver)) {
    state.SkipWithError(("no loopback UDP socket: " + std::system_category().message(errno)).c_str());
    return;
  }
  const std::array<char, kDatagramSize> out{};
  // One byte larger than what is sent: a longer datagram would come back as 201 bytes and fail the
  // length check, not be cut to 200 and pass.
  std::array<char, kDatagramSize + 1> in{};
  for (auto _ : state) {
    if (::send(sender.fd(), out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()) ||
        ::recv(receiver.fd(), in.data(), in.size(), 0) != static_cast<ssize_t>(out.size())) {
      state.SkipWithError("a loopback datagram went astray");
      break;
    }
    benchmark::DoNotOptimize(in.data());
  }
  // The payload counts once though it is both sent and received: 1000 iterations report 200000
  // bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDatagramSize));
}

}  // namespace

BENCHMARK(BareUdp);
