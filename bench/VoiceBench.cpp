#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "audiosdk/IJitterBuffer.h"
#include "audiosdk/IVoicePullNotifyer.h"
#include "audiosdk/IVoxtra.h"
#include "bench/LiveCall.h"
#include "rig/Engine.h"

namespace {

using bench::LiveCall;

// How many packets the speaker says at once for the cases that replay them to the listener: enough that making
// them, with the timer stopped, costs nothing per iteration.
constexpr uint32_t kPacketsPerBatch = 512;

// Four frames from the speaker's engine to the bytes at the network: packing, the first send and its parity.
void SendPacket(benchmark::State& state) {
  LiveCall call;
  call.swallowSpeakerDatagrams();
  for (auto _ : state) {
    for (uint32_t i = 0; i < LiveCall::kFramesPerPacket; ++i) call.speak();
    call.settle();
  }
  if (call.swallowedDatagrams() == 0) state.SkipWithError("the speaker sent nothing");
  const auto perPacket = [&](double figure) {
    return benchmark::Counter(figure / static_cast<double>(state.iterations()));
  };
  state.counters["datagrams"] = perPacket(static_cast<double>(call.swallowedDatagrams()));
  state.counters["bytes"] = perPacket(static_cast<double>(call.swallowedBytes()));
}

// One packet's datagrams at the listener's link, with the parity that comes with them, to its four frames at the
// engine; a packet's time passes with it.
void ReceivePacket(benchmark::State& state) {
  LiveCall call;
  bench::SinkEngine& engine = call.listener().engine;
  const uint64_t takenBefore = engine.framesTaken();
  for (auto _ : state) {
    if (call.groupsLeft() == 0) {
      state.PauseTiming();
      call.forgetReplayed();
      call.capturePackets(kPacketsPerBatch);
      engine.unplayed().clear();
      state.ResumeTiming();
      if (call.groupsLeft() == 0) {
        state.SkipWithError("the listener was sent nothing");
        break;
      }
    }
    call.replayNextGroup();
    engine.unplayed().clear();
  }
  const auto frames = static_cast<double>(engine.framesTaken() - takenBefore);
  if (frames == 0) state.SkipWithError("no frame reached the engine");
  state.counters["frames"] = benchmark::Counter(frames / static_cast<double>(state.iterations()));
}

// One frame into a buffer that plays, and one out of it.
void JitterPutGet(benchmark::State& state) {
  LiveCall call;
  const std::unique_ptr<protocol::session::IJitterBuffer> buffer(call.listener().channel->createJitterBuffer());
  if (!buffer) {
    state.SkipWithError("the channel made no jitter buffer");
    return;
  }
  buffer->setFrameDuration(LiveCall::kFrameMs);
  const std::string frame = rig::frameBytes(LiveCall::kSpeakerUid, 1, LiveCall::kFrameSize);
  std::string out;
  uint32_t seq = 0, timestamp = 0, putSeq = 1, played = 0;
  uint8_t flag = 0;
  // Fills it until it plays.
  for (uint32_t i = 0; i < 50; ++i, ++putSeq) {
    buffer->putFrame(LiveCall::kSpeakerUid, 0, putSeq, frame, putSeq * LiveCall::kFrameMs, 0, 0);
  }
  while (buffer->Get(out, seq, flag, timestamp, true, 0) && out.empty()) {
  }
  for (auto _ : state) {
    buffer->putFrame(LiveCall::kSpeakerUid, 0, putSeq, frame, putSeq * LiveCall::kFrameMs, 0, 0);
    ++putSeq;
    if (buffer->Get(out, seq, flag, timestamp, true, 0) && out.size() == frame.size()) ++played;
    call.settle();
  }
  if (played != state.iterations()) state.SkipWithError("a frame did not come out of the buffer");
}

// One frame that arrived is played: the notice that the engine gives the channel for it.
void PlayFrame(benchmark::State& state) {
  LiveCall call;
  bench::SinkEngine& engine = call.listener().engine;
  protocol::session::IVoicePullNotifyer* notifyer = engine.notifyer();
  if (notifyer == nullptr) {
    state.SkipWithError("the channel gave its engine no notifier");
    return;
  }
  for (auto _ : state) {
    if (engine.unplayed().empty()) {
      state.PauseTiming();
      call.forgetReplayed();
      call.capturePackets(kPacketsPerBatch);
      while (call.replayNextGroup()) {
      }
      state.ResumeTiming();
      if (engine.unplayed().empty()) {
        state.SkipWithError("no frame reached the engine");
        break;
      }
    }
    notifyer->on_play_frame(LiveCall::kSpeakerUid, engine.unplayed().front(), 0);
    engine.unplayed().pop_front();
    call.settle();
  }
}

}  // namespace

BENCHMARK(SendPacket);
BENCHMARK(ReceivePacket);
BENCHMARK(JitterPutGet);
BENCHMARK(PlayFrame);
