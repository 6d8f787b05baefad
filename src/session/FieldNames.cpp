#include "session/FieldNames.h"

#include <array>
#include <string_view>

namespace fieldnames {

// The order below is the order in which the names are first seen, which fixes their ids.
const Data::NameId tblUinfo = insert_name_id(u"tblUinfo");
const Data::NameId tblChannelData = insert_name_id(u"tblChannelData");
const Data::NameId bIsIgnoreText = insert_name_id(u"bIsIgnoreText");
const Data::NameId bIsIgnoreVoice = insert_name_id(u"bIsIgnoreVoice");
const Data::NameId dwRole = insert_name_id(u"dwRole");
const Data::NameId bVipLiangNumber = insert_name_id(u"bVipLiangNumber");
const Data::NameId dwPid = insert_name_id(u"dwPid");
const Data::NameId btStyle = insert_name_id(u"btStyle");
const Data::NameId btCodecRate = insert_name_id(u"btCodecRate");
const Data::NameId btMediaTransType = insert_name_id(u"btMediaTransType");
const Data::NameId bSessionDoubleResend = insert_name_id(u"bSessionDoubleResend");
const Data::NameId fldChannelData = insert_name_id(u"fldChannelData");
const Data::NameId dwSGroupId = insert_name_id(u"dwSGroupId");
// The same name again, for the channel's field set rather than its table rows.
const Data::NameId fldBtCodecRate = insert_name_id(u"btCodecRate");
const Data::NameId bHugeChannel = insert_name_id(u"bHugeChannel");
const Data::NameId dwMPRecordIp = insert_name_id(u"dwMPRecordIp");
const Data::NameId dwMPRecordPort = insert_name_id(u"dwMPRecordPort");
const Data::NameId bGetMediaProxyFromLinkd = insert_name_id(u"bGetMediaProxyFromLinkd");
const Data::NameId tblSessLinks = insert_name_id(u"tblSessLinks");
const Data::NameId dwIsp = insert_name_id(u"dwIsp");
const Data::NameId dwAreaType = insert_name_id(u"dwAreaType");

namespace {

// Every name of the host's data layer, in its own order, so that the ids come out as the host's do.
constexpr std::array<std::u16string_view, 178> kHostNames{u"tblLoginUInfo",
                                                          u"tblLoginSList",
                                                          u"tblLoginMyGuild",
                                                          u"tblLoginGuildInfo",
                                                          u"tblLoginQList",
                                                          u"tblLoginLeaveList",
                                                          u"tblLoginApplyList",
                                                          u"tblLoginIpList",
                                                          u"tblLoginInsideSessList",
                                                          u"LoginSInfo",
                                                          u"tblSpIpList",
                                                          u"tblOptSpIpInfo",
                                                          u"dwUid",
                                                          u"strUdb",
                                                          u"strNick",
                                                          u"strSign",
                                                          u"strPasswd",
                                                          u"dwSex",
                                                          u"dwImid",
                                                          u"dwBirthday",
                                                          u"dwArea",
                                                          u"dwProvince",
                                                          u"dwCity",
                                                          u"bValidate",
                                                          u"strResume",
                                                          u"dwUpdateTime",
                                                          u"dwUpdateIp",
                                                          u"dwUserJF",
                                                          u"dwIspType",
                                                          u"dwAreaType",
                                                          u"dwWANIp",
                                                          u"blobCookie",
                                                          u"strClientVersion",
                                                          u"blobTicket",
                                                          u"dwMinMultiplexSpIpNum",
                                                          u"dwMinMsSpIpNum",
                                                          u"dwMinMultiplexSpLoad",
                                                          u"dwMinMsSpLoad",
                                                          u"dwMultiplexAlgo",
                                                          u"dwMSAlgo",
                                                          u"dwSid",
                                                          u"dwAsid",
                                                          u"dwPid",
                                                          u"dwUsers",
                                                          u"strName",
                                                          u"dwOwner",
                                                          u"dwType",
                                                          u"bLimit",
                                                          u"bPublic",
                                                          u"dwLogoIndex",
                                                          u"strCustLogoUrl",
                                                          u"strRemark",
                                                          u"dwSid",
                                                          u"dwAsid",
                                                          u"dwPid",
                                                          u"dwUsers",
                                                          u"strName",
                                                          u"dwOwner",
                                                          u"dwType",
                                                          u"bLimit",
                                                          u"bPublic",
                                                          u"bSettle",
                                                          u"dwSex",
                                                          u"dwRoler",
                                                          u"dwLogoIndex",
                                                          u"strCustLogoUrl",
                                                          u"dwSid",
                                                          u"dwAsid",
                                                          u"strName",
                                                          u"dwRoler",
                                                          u"dwJifen",
                                                          u"bSettle",
                                                          u"dwSid",
                                                          u"dwAsid",
                                                          u"dwTid",
                                                          u"strName",
                                                          u"dwSid",
                                                          u"dwAsid",
                                                          u"strName",
                                                          u"dwRoler",
                                                          u"dwJifen",
                                                          u"dwLeaveTime",
                                                          u"dwClearJifenTime",
                                                          u"strAdminName",
                                                          u"dwLeaveOpUid",
                                                          u"dwSid",
                                                          u"dwAsid",
                                                          u"strName",
                                                          u"strReason",
                                                          u"dwIp",
                                                          u"dwIspType",
                                                          u"dwGroupId",
                                                          u"btProxyType",
                                                          u"dwRtt",
                                                          u"dwSid",
                                                          u"dwSessJoinStage",
                                                          u"dwSessStatus",
                                                          u"dw64JoinStartPCounter",
                                                          u"dwSid",
                                                          u"dwPid",
                                                          u"dwSubChannelOrder",
                                                          u"strName",
                                                          u"bHasPasswd",
                                                          u"bIsPub",
                                                          u"btStyle",
                                                          u"dwMicroTime",
                                                          u"dwBulletinTimeStamp",
                                                          u"bIsTxtLimit",
                                                          u"dwTxtLimitTime",
                                                          u"bGuestEnableLimit",
                                                          u"bEnableReceptionConfig",
                                                          u"strBulletin",
                                                          u"dwGuildLogo",
                                                          u"strGuildLogoUrl",
                                                          u"bMedalVioletGolenSession",
                                                          u"strMedalVioletLogoUrl",
                                                          u"strMedalName",
                                                          u"strMedalDescription",
                                                          u"strMedalLinkUrl",
                                                          u"dwMedalID",
                                                          u"dw64JiFen",
                                                          u"dwPaiMing",
                                                          u"btCodecRate",
                                                          u"btIspType",
                                                          u"bIsLimit",
                                                          u"btType",
                                                          u"strTypeString",
                                                          u"strOwner",
                                                          u"dwApplyJifen",
                                                          u"strApplyAnnounce",
                                                          u"bIsAllTextDisable",
                                                          u"bIsGuestTextDisable",
                                                          u"dwMemberLimit",
                                                          u"bRolerChanged",
                                                          u"bGuestApplyNotify",
                                                          u"bSendImage",
                                                          u"strIntroduce",
                                                          u"btVoiceQc",
                                                          u"dwGuestMaxTxtLen",
                                                          u"dwGuestWaitTime",
                                                          u"dwGuestJoinMaiXu",
                                                          u"btMediaTransType",
                                                          u"bGuestTxtSpeed",
                                                          u"bGuestAccessLimit",
                                                          u"bGuestAccessTopLimit",
                                                          u"bGuestVoice",
                                                          u"bSendUrlTxt",
                                                          u"dwUinfoDisplayControl",
                                                          u"dwServiceStatus",
                                                          u"bGuestSendMsgLimit",
                                                          u"strReceptionPrompt",
                                                          u"strSessionCardPrefix",
                                                          u"strSessionCardSuffix",
                                                          u"bLarge",
                                                          u"bChorus",
                                                          u"bGuestTxtBindMobile",
                                                          u"bSessionDoubleResend",
                                                          u"bCommandBroadcast",
                                                          u"bSessionChooseProxy",
                                                          u"btAssembleFrameNum",
                                                          u"btAssembleQualityFrameNum",
                                                          u"btFrameTransMode",
                                                          u"btCriticalFrameThreshold",
                                                          u"btServiceAccess",
                                                          u"bIsChargeCh",
                                                          u"dwTemplateId",
                                                          u"dwUserCount",
                                                          u"bMemberSendUrlTxt",
                                                          u"dwVipgradeSendImage",
                                                          u"dwArea",
                                                          u"dwProvince",
                                                          u"dwCity",
                                                          u"strCreateTime",
                                                          u"strGuestControl",
                                                          u"strJieDai",
                                                          u"dw64RawJifen",
                                                          u"dwIp",
                                                          u"dwScore"};

bool registerHostNames() {
  for (const std::u16string_view name : kHostNames) insert_name_id(name);
  return true;
}

[[maybe_unused]] const bool kHostNamesRegistered = registerHostNames();

}  // namespace

const Data::NameId tblLoginUInfo = insert_name_id(u"tblLoginUInfo");
const Data::NameId tblLoginIpList = insert_name_id(u"tblLoginIpList");
const Data::NameId dwUid = insert_name_id(u"dwUid");
const Data::NameId strUdb = insert_name_id(u"strUdb");
const Data::NameId strNick = insert_name_id(u"strNick");
const Data::NameId strSign = insert_name_id(u"strSign");
const Data::NameId strPasswd = insert_name_id(u"strPasswd");
const Data::NameId dwSex = insert_name_id(u"dwSex");
const Data::NameId dwImid = insert_name_id(u"dwImid");
const Data::NameId dwBirthday = insert_name_id(u"dwBirthday");
const Data::NameId dwArea = insert_name_id(u"dwArea");
const Data::NameId dwProvince = insert_name_id(u"dwProvince");
const Data::NameId dwCity = insert_name_id(u"dwCity");
const Data::NameId bValidate = insert_name_id(u"bValidate");
const Data::NameId strResume = insert_name_id(u"strResume");
const Data::NameId dwUpdateTime = insert_name_id(u"dwUpdateTime");
const Data::NameId dwUpdateIp = insert_name_id(u"dwUpdateIp");
const Data::NameId dwUserJF = insert_name_id(u"dwUserJF");
const Data::NameId dwIspType = insert_name_id(u"dwIspType");
const Data::NameId dwWANIp = insert_name_id(u"dwWANIp");
const Data::NameId blobCookie = insert_name_id(u"blobCookie");
const Data::NameId strClientVersion = insert_name_id(u"strClientVersion");
const Data::NameId blobTicket = insert_name_id(u"blobTicket");
const Data::NameId dwIp = insert_name_id(u"dwIp");
const Data::NameId dwGroupId = insert_name_id(u"dwGroupId");

}  // namespace fieldnames
