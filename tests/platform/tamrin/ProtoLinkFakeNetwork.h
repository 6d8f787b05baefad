/*
 * Stands in for the network as long as it lives, so that a link's connect ends up here instead of
 * at a real socket. Each opened socket comes in two halves: a record kept in streams or datagrams
 * for the test, and a small object handed to the link. Both share the record, so sent and
 * destroyed can still be read after the link has let its socket go.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Network.h"

/// A network that the test drives by hand: it keeps what links send and lets the test play the network's thread.
class ProtoLinkFakeNetwork final : public os::INetwork {
 public:
  struct Stream {
    os::Endpoint peer;
    // Borrowed from whoever called connect; it has to be alive whenever the test calls it.
    os::IStreamHandler* handler = nullptr;
    std::string sent;
    bool destroyed = false;
    std::function<void()> onDestroy;  // Called as the stream goes, before it counts as destroyed.
  };
  struct Datagrams {
    OnDatagram onDatagram;
    std::vector<std::pair<os::Endpoint, std::string>> sent;
    bool destroyed = false;
  };

  // Has to run before a link connects, and the links should be gone before the destructor takes
  // the network away.
  ProtoLinkFakeNetwork() { os::setNetwork(this); }
  ~ProtoLinkFakeNetwork() override { os::setNetwork(nullptr); }

  std::unique_ptr<os::IStream> connect(os::Endpoint peer, os::IStreamHandler& handler) override {
    // The record sits behind a shared pointer, so a reference to it survives the growth of the
    // vector at later connects.
    streams.push_back(std::make_shared<Stream>(Stream{peer, &handler}));
    return std::make_unique<FakeStream>(streams.back());
  }
  std::unique_ptr<os::IDatagramSocket> openDatagram(os::Endpoint /*local*/, OnDatagram onDatagram) override {
    datagrams.push_back(std::make_shared<Datagrams>(Datagrams{std::move(onDatagram)}));
    return std::make_unique<FakeDatagrams>(datagrams.back());
  }
  std::unique_ptr<os::IListener> listen(os::Endpoint /*local*/, OnAccept /*onAccept*/) override { return nullptr; }

  std::vector<std::shared_ptr<Stream>> streams;
  std::vector<std::shared_ptr<Datagrams>> datagrams;

 private:
  struct FakeStream final : os::IStream {
    explicit FakeStream(std::shared_ptr<Stream> stream) : state(std::move(stream)) {}
    ~FakeStream() override {
      if (state->onDestroy) state->onDestroy();
      state->destroyed = true;
    }
    void send(std::string_view bytes) override { state->sent.append(bytes); }
    os::Endpoint localEndpoint() const override { return {os::ipv4(127, 0, 0, 1), 4000}; }
    std::shared_ptr<Stream> state;
  };
  struct FakeDatagrams final : os::IDatagramSocket {
    explicit FakeDatagrams(std::shared_ptr<Datagrams> datagrams) : state(std::move(datagrams)) {}
    ~FakeDatagrams() override { state->destroyed = true; }
    void sendTo(os::Endpoint peer, std::string_view bytes) override { state->sent.emplace_back(peer, bytes); }
    os::Endpoint localEndpoint() const override { return {0, 4001}; }
    std::shared_ptr<Datagrams> state;
  };
};
