#pragma once

#include "platform/qvbase/NameId.h"

// The ids of the host's table and field names that the channel reads, made once when the library loads. Host and
// module get the same id for a name, whichever asks first.
namespace fieldnames {

// Our own names.
extern const Data::NameId tblUinfo, tblChannelData, bIsIgnoreText, bIsIgnoreVoice, dwRole, bVipLiangNumber, dwPid,
    btStyle, btCodecRate, btMediaTransType, bSessionDoubleResend, fldChannelData, dwSGroupId, fldBtCodecRate,
    bHugeChannel, dwMPRecordIp, dwMPRecordPort, bGetMediaProxyFromLinkd, tblSessLinks, dwIsp, dwAreaType;

// Those of the host's data layer that we read.
extern const Data::NameId tblLoginUInfo, tblLoginIpList, dwUid, strUdb, strNick, strSign, strPasswd, dwSex, dwImid,
    dwBirthday, dwArea, dwProvince, dwCity, bValidate, strResume, dwUpdateTime, dwUpdateIp, dwUserJF, dwIspType,
    dwWANIp, blobCookie, strClientVersion, blobTicket, dwIp, dwGroupId;

}  // namespace fieldnames
