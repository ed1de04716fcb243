#include "engine/transports/TransportFailure.h"

#include "net/SftpClient.h"
#include "platform/Text.h"

namespace transports {
namespace {

using Kind = TransportFailureKind;

TransportFailure Described(Kind kind, const net::Failure& failure) {
  return {kind, platform::EscapeControlCharacters(failure.message)};
}

// Failures that mean no session could be had with the server at all.
bool NoSession(net::NetErrorKind kind) {
  using net::NetErrorKind;
  return kind == NetErrorKind::Resolve || kind == NetErrorKind::Connect || kind == NetErrorKind::Timeout ||
         kind == NetErrorKind::Closed || kind == NetErrorKind::Io || kind == NetErrorKind::Proxy;
}

}  // namespace

TransportFailure LoginFailure(const net::Failure& failure) {
  if (!failure.net_error) return Described(Kind::kOther, failure);
  // 530 and 532: the user name, the password or the account was refused.
  if (failure.kind == net::NetErrorKind::Reply && (failure.reply_code == 530 || failure.reply_code == 532))
    return Described(Kind::kLoginRefused, failure);
  return Described(NoSession(failure.kind) ? Kind::kUnreachable : Kind::kOther, failure);
}

TransportFailure FileFailure(const net::Failure& failure) {
  if (!failure.net_error) return Described(Kind::kOther, failure);
  if (failure.local() || failure.sftp_status == net::sftp_status::kLocalFile)
    return Described(Kind::kLocalFile, failure);
  switch (failure.reply_code) {
    case 450:  // file busy or not available
    case 530:  // not logged in (for this file)
    case 532:  // an account is needed to store files
    case 550:  // not found or no access
    case 553:  // name not allowed
      return Described(Kind::kPermission, failure);
    case 452:  // insufficient storage
    case 552:  // storage allocation exceeded
      return Described(Kind::kNoSpace, failure);
    default: break;
  }
  if (failure.sftp_status == net::sftp_status::kPermissionDenied) return Described(Kind::kPermission, failure);
  if (failure.sftp_status == net::sftp_status::kNoConnection ||
      failure.sftp_status == net::sftp_status::kConnectionLost)
    return Described(Kind::kUnreachable, failure);
  // Any other refusal of the server's says itself in the detail.
  const bool refused = failure.kind == net::NetErrorKind::Reply || failure.sftp_status != 0;
  return Described(!refused && NoSession(failure.kind) ? Kind::kUnreachable : Kind::kOther, failure);
}

}  // namespace transports
