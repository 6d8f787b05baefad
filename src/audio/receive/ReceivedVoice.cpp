#include "audio/receive/ReceivedVoice.h"

#include "platform/tamrin/ProtoHelper.h"
#include "platform/tav/Errors.h"
#include "platform/tav/Unpack.h"

namespace {

void takeCommon(const protocol::session::PChatVoice& record, uint32_t uri, ReceivedVoice& voice) {
  voice.seq = record.seq;
  voice.time = record.time;
  voice.uid = record.uid;
  voice.pid = record.pid;
  voice.uri = uri;
  voice.payload = record.payload.view();
}

// Reads a signalling record and gives back the bytes it took: its fields are all of fixed width or carry their
// length, so those bytes are exactly what packing the record again would give.
template <class R>
std::string_view readSession(std::string_view body, uint32_t uri, ReceivedVoice& voice, R& record) {
  const tav::Unpack unpack(body);
  record.unmarshal(unpack);
  takeCommon(record, uri, voice);
  return body.substr(0, body.size() - unpack.size());
}

}  // namespace

std::string_view readVoicePacket(uint32_t uri, std::string_view body, uint32_t ownPid, ReceivedVoice& voice) {
  using protocol::session::PChatQualityVoiceExRes, protocol::session::PChatQualityVoiceRes,
      protocol::session::PChatVoice;
  switch (uri) {
    case PChatVoice::kUriDown: {
      PChatVoice record;
      return readSession(body, uri, voice, record);
    }
    case PChatQualityVoiceRes::kUri: {
      PChatQualityVoiceRes record;
      return readSession(body, uri, voice, record);
    }
    case PChatQualityVoiceExRes::kUri: {
      PChatQualityVoiceExRes record;
      const std::string_view packed = readSession(body, uri, voice, record);
      voice.split = true;
      voice.marked = record.extra == PChatQualityVoiceExRes::kMarkedExtra;
      return packed;
    }
    case kPackedVoiceUri: {
      PPackChatQualityVoiceExRes record;
      ProtoHelper::unpackAudio(body, record);
      record.pid = ownPid;
      takeCommon(record, uri, voice);
      voice.split = true;
      voice.marked = record.marked;
      // The compact form has no payload record: its header is here, and the payload is the frames alone.
      voice.firstByte = record.firstByte;
      voice.countByte = record.flags;
      voice.codecType = record.codec;
      voice.frameIndex = record.frameIndex;
      return {};
    }
    default:
      throw tav::UnpackError("invalid uri");
  }
}
