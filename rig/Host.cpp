#include "rig/Host.h"

#include "audiosdk/ETSessEvent.h"
#include "audiosdk/SessRequest.h"
#include "platform/qvbase/Databases.h"
#include "platform/tamrin/Framing.h"
#include "platform/tamrin/ProtoA2U.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "platform/tav/Marshallable.h"
#include "protocol/StatisticsLoss.h"
#include "protocol/Text.h"

namespace ps = protocol::session;

namespace rig {

namespace {

Data::NameId name(std::u16string_view text) { return insert_name_id(text); }

HostNote noteOf(const ps::SessRequest& request) {
  HostNote note;
  note.code = request.code;
  if (const auto* send = dynamic_cast<const ps::SessRequestSend*>(&request)) {
    note.uri = send->uri;
    if (send->record != nullptr) note.bytes = send->record->pack_to_string();
  } else if (const auto* text = dynamic_cast<const ps::SessRequestSendText*>(&request)) {
    // A whole packet, whose URI is read from its header; the bytes stay as they came, header and all.
    note.bytes = text->text;
    note.uri = framing::signalUri(note.bytes);
  } else if (const auto* sendTo = dynamic_cast<const ps::SessRequestSendTo*>(&request)) {
    note.uri = sendTo->uri;
    if (sendTo->record != nullptr) note.bytes = sendTo->record->pack_to_string();
    note.values = sendTo->receivers;
  } else if (const auto* chat = dynamic_cast<const ps::SessRequestChatText*>(&request)) {
    note.bytes = chat->body;
  } else if (const auto* broadcast = dynamic_cast<const ps::SessRequestBroadcastText*>(&request)) {
    note.bytes = broadcast->body;
  } else if (const auto* jitter = dynamic_cast<const ps::SessRequestJitterTime*>(&request)) {
    note.values = {jitter->uid, jitter->jitterTime};
  } else if (const auto* info = dynamic_cast<const ps::SessRequestUserInfo*>(&request)) {
    note.values = {info->uid, info->info.first, info->info.second};
    note.bytes = info->info.text;
  } else if (const auto* video = dynamic_cast<const ps::SessRequestVideoVoice*>(&request)) {
    note.values = {video->uid, static_cast<uint32_t>(video->frames.size())};
  }
  return note;
}

HostNote noteOf(const ps::ETSessEvent& event) {
  HostNote note;
  note.code = event.code;
  if (const auto* audio = dynamic_cast<const ps::ETAudioEvent*>(&event)) note.sub = audio->subCode;
  if (const auto* played = dynamic_cast<const ps::ETPlayedEvent*>(&event)) {
    note.values = {played->uid,
                   played->a,
                   played->packetSeq,
                   played->b,
                   played->codec,
                   played->framesPerPacket,
                   static_cast<uint32_t>(played->kind)};
  } else if (const auto* lost = dynamic_cast<const ps::ETLostEvent*>(&event)) {
    note.values = {lost->uid,   lost->packetSeq,       lost->flag,
                   lost->codec, lost->framesPerPacket, static_cast<uint32_t>(lost->kind)};
  } else if (const auto* chat = dynamic_cast<const ps::ETChatTextEvent*>(&event)) {
    note.values = {chat->uid, chat->pid};
    if (chat->text != nullptr) note.bytes = ProtoA2U::app2net(chat->text->text);
  } else if (const auto* stopped = dynamic_cast<const ps::ETVoiceStoppedEvent*>(&event)) {
    note.values = {stopped->uid};
  } else if (const auto* asked = dynamic_cast<const ps::ETResendAskedEvent*>(&event)) {
    note.values = {asked->uid};
  } else if (const auto* sending = dynamic_cast<const ps::ETSendingVoiceEvent*>(&event)) {
    note.values = {sending->uid};
  } else if (const auto* resent = dynamic_cast<const ps::ETVoiceResentEvent*>(&event)) {
    note.values = {resent->uid};
  } else if (const auto* heard = dynamic_cast<const ps::ETBroadcastHeardEvent*>(&event)) {
    note.values = {heard->uid};
  } else if (const auto* notice = dynamic_cast<const ps::ETSessionNoticeEvent*>(&event)) {
    note.values = {notice->value};
    note.bytes = ProtoA2U::app2net(notice->message);
  } else if (const auto* params = dynamic_cast<const ps::ETMediaParamEvent*>(&event)) {
    for (const auto& [key, value] : params->params) note.values.insert(note.values.end(), {key, value});
  } else if (const auto* news = dynamic_cast<const ps::ETMediaLinkEvent*>(&event)) {
    note.sub = static_cast<uint32_t>(news->news);
  }
  return note;
}

}  // namespace

Host::Host(IProtoTaskThread& taskThread, IProtoPacketPool& pool)
    : m_taskThread(taskThread), m_pool(pool), m_user(std::make_unique<ProtoUInfo>()) {}

Host::~Host() = default;

void Host::request(const ps::SessRequest& request) {
  {
    const std::lock_guard guard(m_lock);
    if (m_keepNotes) m_requests.push_back(noteOf(request));
  }
  if (m_carrier) m_carrier(request);
}

void Host::setCarrier(std::function<void(const ps::SessRequest&)> carrier) { m_carrier = std::move(carrier); }

void Host::event(const ps::ETSessEvent& event) {
  const std::lock_guard guard(m_lock);
  if (m_keepNotes) m_events.push_back(noteOf(event));
}

ProtoUInfo* Host::currentUserInfo() { return m_user.get(); }

ProtoUInfo& Host::user() { return *m_user; }

void Host::fillDatabases() {
  const ProtoUInfo& user = *m_user;
  const comptr<Data::IDatabase> login = Data::openDatabase(user.getUid());
  const comptr<Data::IFieldSetData> fields = login->createFieldSet(name(u"tblLoginUInfo"));
  fields->beginUpdate();
  fields->setU32(name(u"dwUid"), user.getUid());
  fields->setString(name(u"strNick"), ProtoA2U::net2app(user.getNick()));
  fields->setString(name(u"strPasswd"), ProtoA2U::net2app(user.getPassword()));
  fields->setU32(name(u"dwSex"), user.getSex());
  fields->setU32(name(u"dwImid"), user.getImid());
  fields->setU32(name(u"dwIspType"), user.getIspType());
  fields->setU32(name(u"dwAreaType"), user.getAreaType());
  fields->setBlob(name(u"blobCookie"), user.getCookie());
  fields->setBlob(name(u"blobTicket"), user.getTicket());
  fields->setString(name(u"strClientVersion"), u"1.0.0");
  fields->endUpdate();
  login->createTable(name(u"tblLoginIpList"));

  const comptr<Data::IDatabase> session = Data::openDatabase(user.getSid());
  Data::Row self;
  self.setU32(name(u"dwRole"), 25);
  session->createTable(name(u"tblUinfo"))->setRow(user.getUid(), self);
  Data::Row subChannel;
  subChannel.setU32(name(u"dwPid"), user.getSid());
  session->createTable(name(u"tblChannelData"))->setRow(user.getPid(), subChannel);
  session->createFieldSet(name(u"fldChannelData"))->setU32(name(u"dwSGroupId"), 0);
}

void Host::closeDatabases() {
  Data::closeDatabase(m_user->getSid());
  Data::closeDatabase(m_user->getUid());
}

void Host::setKeepNotes(bool keep) {
  const std::lock_guard guard(m_lock);
  m_keepNotes = keep;
}

std::vector<HostNote> Host::requests() const {
  const std::lock_guard guard(m_lock);
  return m_requests;
}

uint32_t Host::parityRebuilt() const {
  const std::lock_guard guard(m_lock);
  uint32_t rebuilt = 0;
  for (const HostNote& note : m_requests) {
    if (note.uri != ps::PPkgFecStat::kUri) continue;
    ps::PPkgFecStat stat;
    // A whole packet carries the record behind its header; a record to be sent under its URI is only the record.
    std::string_view record = note.bytes;
    if (note.code == ps::SessRequestSendText::kCode) record.remove_prefix(framing::kSignalHeaderSize);
    ProtoHelper::unpack(record, stat);
    rebuilt += stat.fecRecoveredCount;
  }
  return rebuilt;
}

std::vector<HostNote> Host::events() const {
  const std::lock_guard guard(m_lock);
  return m_events;
}

}  // namespace rig
