/*
 * Sorts raw failure codes into the groups callers branch on: OpenSSL reason codes into
 * protocol-version or client-certificate trouble, and SFTP statuses into a NetErrorKind, which
 * also gets its log name here. SftpError maps its status while its base is being built, so the
 * kind and the stored status agree from the start.
 */
#include "net/NetError.h"

#include <openssl/ssl.h>

namespace net {

bool TlsError::protocol_version_problem() const {
  switch (reason_) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_VERSION_TOO_HIGH: return true;
    default: return false;
  }
}

// Looks at the reason code alone, not at remote_. The handshake-failure alert is a general one, so
// true is a strong hint rather than proof.
bool TlsError::client_certificate_problem() const {
  switch (reason_) {
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN: return true;
    default: return false;
  }
}

namespace {

NetErrorKind SftpStatusKind(int status) {
  switch (status) {
    case 6:  // no connection
    case 7:  // connection lost
      return NetErrorKind::Closed;
    case 1000:  // the local file
      return NetErrorKind::Local;
    case 1001:  // aborted on request
      return NetErrorKind::Aborted;
    // Statuses not listed above count as the server's own refusal, so Failure::refused_by_server()
    // is true for them.
    default: return NetErrorKind::Reply;
  }
}

}  // namespace

SftpError::SftpError(int status, const std::string& message, int write_error)
    : NetError(SftpStatusKind(status), message, write_error), status_(status) {}

const char* NetErrorKindName(NetErrorKind kind) {
  switch (kind) {
    case NetErrorKind::Resolve: return "Resolve";
    case NetErrorKind::Connect: return "Connect";
    case NetErrorKind::Timeout: return "Timeout";
    case NetErrorKind::Aborted: return "Aborted";
    case NetErrorKind::Closed: return "Closed";
    case NetErrorKind::Io: return "Io";
    case NetErrorKind::Tls: return "Tls";
    case NetErrorKind::Proxy: return "Proxy";
    case NetErrorKind::Protocol: return "Protocol";
    case NetErrorKind::Reply: return "Reply";
    case NetErrorKind::Local: return "Local";
  }
  return "Unknown";
}

}  // namespace net
