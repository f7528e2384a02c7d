// Inner PAP and CHAP of EAP-TTLS (RFC 5281 sections 11.2.5 and 11.2.2).
#include "crypto/dcfMD5.h"
#include "kslibEapTls.h"
#include "radDiameterFormatter.h"

namespace {

constexpr uint32_t kMandatory = radRadiusDefs::AVP_FLAG_MANDATORY;

kslibIdentityClient* clientIdentity(kslibSession* session) {
  if (session == nullptr || session->IsServer()) return nullptr;
  return static_cast<kslibIdentityClient*>(session->m_identity.Get());
}

}  // namespace

int kslibAuthPap::Run(kslibSession* session) {
  kslibIdentityClient* id = clientIdentity(session);
  if (id == nullptr) return KS_E_FAIL;
  radDiameterFormatter avps;
  avps.AddAvpString(radRadiusDefs::AVP_USER_NAME, kMandatory, 0, id->m_name.GetText());
  if (id->m_password.IsEmpty()) return KS_E_FAIL;
  avps.AddAvp(radRadiusDefs::AVP_USER_PASSWORD, kMandatory, 0, id->m_password.GetData(),
              id->m_password.GetLength());
  const int rc = KS_SessionWriteTunnel(session, avps.GetData(), avps.GetLength());
  return rc;
}

int kslibAuthChap::Run(kslibSession* session) {
  kslibIdentityClient* id = clientIdentity(session);
  if (id == nullptr) return KS_E_FAIL;
  radDiameterFormatter avps;
  avps.AddAvpString(radRadiusDefs::AVP_USER_NAME, kMandatory, 0, id->m_name.GetText());
  dcfSecurePrimitiveArray challenge;
  challenge.SetLengthFill(17, 0);
  int rc = KS_SessionExportKey(session, "ttls challenge", challenge.GetData(), 17);
  if (rc != KS_OK) return rc;
  byte response[17];
  response[0] = challenge[16];
  dcfMD5 md5;
  md5.Update(&response[0], 1);
  md5.Update(id->m_password.GetData(), id->m_password.GetLength());
  md5.Update(challenge.GetData(), 16);
  md5.Final(response + 1);
  avps.AddAvp(radRadiusDefs::AVP_CHAP_PASSWORD, kMandatory, 0, response, sizeof response);
  return KS_SessionWriteTunnel(session, avps.GetData(), avps.GetLength());
}
