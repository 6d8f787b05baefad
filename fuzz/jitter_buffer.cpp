// Drives one jitter buffer with calls decoded from the input: frames put near, far and out of order, playout ticks
// with any engine delay, settings of the buffer and of its channel, and time passing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/jitter/CAudioJitterBuffer.h"
#include "audiosdk/IJitterBufferListener.h"
#include "foundation/AudioEventSignalTable.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "rig/ManualClock.h"
#include "statistics/AudioStatManager.h"

namespace {

// The static setters below take this id as well as the buffer, so the settings steps reach the
// channel that the buffer was made for.
constexpr uint32_t kSid = 4242;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  // Past the end every read gives 0, so an operation cut short by the end of input still runs,
  // with zeros for its missing arguments.
  uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (uint32_t{u16()} << 16); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

/// Asks the buffer about itself from inside its callbacks, as an engine may.
class EchoListener final : public protocol::session::IJitterBufferListener {
 public:
  CAudioJitterBuffer* buffer = nullptr;
  void onFrameDiscarded(uint32_t) override { ask(); }
  void onFrameLost(uint32_t seq) override { (void)buffer->getSeqDelay(seq); }
  void onFramePlayed(uint32_t, uint8_t) override { ask(); }
  void onEmptyFrame(uint32_t) override { ask(); }

 private:
  // Calls back into the buffer that is raising the event, so a callback raised under a
  // non-recursive lock of the buffer would hang here.
  void ask() { (void)buffer->getBufferedDelay(); }
};

struct World {
  rig::ManualClock clock;
  ProtoTaskThread thread;
  AudioEventSignalTable signals;
};

// Shared by all inputs of the process and never destroyed, so clock, thread and signals outlive
// each call's sink and buffer.
World& world() {
  static World* instance = new World;  // lives as long as the process
  return *instance;
}

}  // namespace

// The first byte sets the trace config and the next two the starting sequence; the rest is a run
// of operations, each an opcode byte and its arguments.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  Bytes in(data, size);
  auto sink = std::make_shared<StatEventSink>(w.thread, w.signals);
  sink->setUserTraceConfig(in.u8());
  auto buffer = std::make_unique<CAudioJitterBuffer>(kSid, sink);
  EchoListener listener;
  // Set before the listener is registered, because the callbacks dereference it unchecked.
  listener.buffer = buffer.get();
  buffer->setListener(&listener);

  uint32_t seq = in.u16();
  std::string frame, out;
  while (!in.empty()) {
    // Putting and getting frames have two opcodes each, the other operations one.
    switch (in.u8() % 12) {
      case 0:
      case 1: {  // a frame near the last one, now and then far away
        const uint8_t step = in.u8();
        // With the top bit clear, the low seven bits are a signed step of -64 to 63: 0x7F shifts
        // to 0xFE, which is -2, and back to -1. Unsigned addition lets the sequence wrap past 0.
        seq += (step & 0x80) != 0 ? in.u32() : static_cast<uint32_t>(static_cast<int8_t>(step << 1) >> 1);
        frame.assign(in.u8() % 64, static_cast<char>(seq));
        buffer->putFrame(7, 0, seq, frame, in.u8(), 0, in.u8() & 1);
        break;
      }
      case 2:
      case 3: {
        uint32_t playedSeq = 0, timestamp = 0;
        uint8_t flag = 0;
        const uint8_t how = in.u8();
        // Either any 32-bit delay, negative ones included, or -1280 to 1270 ms in tens.
        const int32_t delay = (how & 2) != 0 ? static_cast<int32_t>(in.u32()) : static_cast<int8_t>(in.u8()) * 10;
        buffer->Get(out, playedSeq, flag, timestamp, (how & 1) != 0, delay);
        break;
      }
      case 4:
        buffer->setMode(in.u8() % 3);
        break;
      case 5:
        buffer->setPrefetchCount(in.u8());
        break;
      case 6:
        buffer->setFrameDuration(in.u8() % 64);
        break;
      case 7:
        buffer->reset();
        break;
      case 8:
        w.clock.advance(in.u16() % 2000);
        break;
      case 9: {  // the channel's settings
        const uint8_t which = in.u8() % 6;
        // Read whichever setting is chosen, so this operation always takes five bytes after its
        // opcode.
        const uint32_t value = in.u32();
        if (which == 0) CAudioJitterBuffer::setSwitchFlags4Sid(kSid, value);
        if (which == 1) CAudioJitterBuffer::setLowLostParams4Sid(kSid, value);
        if (which == 2) CAudioJitterBuffer::setPrefetchCount4Sid(kSid, value % 256);
        if (which == 3) CAudioJitterBuffer::setStreamType4Sid(kSid, value % 4);
        if (which == 4) CAudioJitterBuffer::setBestDelay4Sid(kSid, 7, value % 5000);
        if (which == 5) CAudioJitterBuffer::savePrefetchCount4Sid(kSid, value % 256);
        break;
      }
      case 10:
        (void)buffer->getSeqDelay(in.u32());
        break;
      case 11:
        CAudioJitterBuffer::clearJitters4Sid(kSid);
        break;
    }
  }
  // The listener is declared after the buffer and would be destroyed first at scope end, yet it
  // must outlive the buffer.
  buffer.reset();
  sink->detach();
  w.clock.settle();
  CAudioJitterBuffer::clearJitters4Sid(kSid);
  CAudioJitterBuffer::popDiscardStatic();
  return 0;
}
