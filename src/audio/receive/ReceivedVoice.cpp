#include "audio/receive/ReceivedVoice.h"

#include "platform/tamrin/ProtoHelper.h"
#include "platform/tav/Errors.h"

namespace {

void takeCommon(const protocol::session::PChatVoice& record, uint32_t uri, ReceivedVoice& voice) {
  voice.seq = record.seq;
  voice.time = record.time;
  voice.uid = record.uid;
  voice.pid = record.pid;
  voice.uri = uri;
  voice.payload = record.payload.view();
}

template <class R>
R readSession(std::string_view body) {
  R record;
  ProtoHelper::unpack(body, record);
  return record;
}

}  // namespace

VoiceRecord readVoicePacket(uint32_t uri, std::string_view body, uint32_t ownPid, ReceivedVoice& voice) {
  using protocol::session::PChatQualityVoiceExRes, protocol::session::PChatQualityVoiceRes,
      protocol::session::PChatVoice;
  switch (uri) {
    case PChatVoice::kUriDown: {
      VoiceRecord read{readSession<PChatVoice>(body)};
      takeCommon(std::get<PChatVoice>(read), uri, voice);
      return read;
    }
    case PChatQualityVoiceRes::kUri: {
      VoiceRecord read{readSession<PChatQualityVoiceRes>(body)};
      takeCommon(std::get<PChatQualityVoiceRes>(read), uri, voice);
      return read;
    }
    case PChatQualityVoiceExRes::kUri: {
      VoiceRecord read{readSession<PChatQualityVoiceExRes>(body)};
      const auto& record = std::get<PChatQualityVoiceExRes>(read);
      takeCommon(record, uri, voice);
      voice.split = true;
      voice.marked = record.extra == PChatQualityVoiceExRes::kMarkedExtra;
      return read;
    }
    case kPackedVoiceUri: {
      VoiceRecord read{std::in_place_type<PPackChatQualityVoiceExRes>};
      auto& record = std::get<PPackChatQualityVoiceExRes>(read);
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
      return read;
    }
    default:
      throw tav::UnpackError("invalid uri");
  }
}
