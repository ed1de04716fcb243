#include "net/Channel.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <utility>

#include "net/AbortSignal.h"
#include "net/NetError.h"

namespace net {
namespace {

// What the verify callback found during one handshake.
struct VerifyState {
  bool self_signed_leaf = false;
  uint32_t reasons = 0;
  std::vector<std::string> log;
};

int VerifyStateIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

uint32_t ReasonFor(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED: return kReasonExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_NOT_YET_VALID: return kReasonNotYetValid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return kReasonUnknownCA;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE: return kReasonInvalidSignature;
    case X509_V_ERR_CERT_REVOKED: return kReasonRevoked;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH: return kReasonIdentityMismatch;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return kReasonCAUnauthorized;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER: return kReasonCRLNotVerified;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN: return kReasonNoKeyUsage;
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_CERT_UNTRUSTED: return kReasonBlocked;
    default: return kReasonBadData;
  }
}

// Records every problem and lets the handshake go on: the decision is made afterwards, with the
// whole picture, before any application data is sent.
int VerifyCallback(int ok, X509_STORE_CTX* store) {
  if (ok) return 1;
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl ? static_cast<VerifyState*>(SSL_get_ex_data(ssl, VerifyStateIndex())) : nullptr;
  if (state) {
    const int error = X509_STORE_CTX_get_error(store);
    const int depth = X509_STORE_CTX_get_error_depth(store);
    if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) state->self_signed_leaf = true;
    state->reasons |= ReasonFor(error);
    state->log.push_back("depth " + std::to_string(depth) + ": " + X509_verify_cert_error_string(error));
  }
  return 1;
}

std::string NameEntry(X509_NAME* name, int nid) {
  if (!name) return {};
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

CertificateName NameOf(X509_NAME* name) {
  return {NameEntry(name, NID_commonName), NameEntry(name, NID_countryName), NameEntry(name, NID_organizationName),
          NameEntry(name, NID_localityName)};
}

std::string Fingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), digest, &length);
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i) text += ':';
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

bool IsIpAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

Channel::Channel(Socket socket) : socket_(std::move(socket)) {}

Channel::~Channel() { Close(); }

Channel::Channel(Channel&& other) noexcept
    : socket_(std::move(other.socket_)), ssl_(std::exchange(other.ssl_, nullptr)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
  if (this != &other) {
    Close();
    socket_ = std::move(other.socket_);
    ssl_ = std::exchange(other.ssl_, nullptr);
  }
  return *this;
}

bool Channel::WaitForTls(int result, const char* what) {
  (void)what;
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ: socket_.Wait(POLLIN); return true;
    case SSL_ERROR_WANT_WRITE: socket_.Wait(POLLOUT); return true;
    default: return false;
  }
}

void Channel::StartTls(const TlsContext& context, const std::string& host, TlsSessionCache* cache, bool resume,
                       PeerCertificate* peer) {
  if (ssl_) throw NetError(NetErrorKind::Tls, "TLS is already active");
  ERR_clear_error();
  ssl_ = SSL_new(context.native());
  if (!ssl_) throw NetError(NetErrorKind::Tls, "Cannot create TLS connection: " + TlsErrorText());
  VerifyState state;
  SSL_set_ex_data(ssl_, VerifyStateIndex(), &state);
  SSL_set_ex_data(ssl_, TlsSessionCacheIndex(), cache);
  SSL_set_verify(ssl_, SSL_VERIFY_PEER, VerifyCallback);
  const bool ip = IsIpAddress(host);
  if (!ip) SSL_set_tlsext_host_name(ssl_, host.c_str());
  if (context.config().check_host) {
    if (ip) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
      SSL_set1_host(ssl_, host.c_str());
    }
  }
  if (cache && resume) {
    if (SSL_SESSION* session = cache->Take()) {
      SSL_set_session(ssl_, session);
      SSL_SESSION_free(session);
    }
  }
  SSL_set_fd(ssl_, socket_.fd());
  try {
    for (;;) {
      int rc = SSL_connect(ssl_);
      if (rc == 1) break;
      if (!WaitForTls(rc, "TLS handshake")) {
        const int reason = ERR_GET_REASON(ERR_peek_last_error());
        // Reasons from SSL_AD_REASON_OFFSET on stand for alerts the server sent.
        const bool remote = reason >= SSL_AD_REASON_OFFSET;
        std::string text = TlsErrorText();
        throw TlsError("TLS handshake failed" + (text.empty() ? std::string() : ": " + text), reason, remote);
      }
    }
  } catch (...) {
    SSL_set_ex_data(ssl_, VerifyStateIndex(), nullptr);
    FreeTls();
    throw;
  }
  SSL_set_ex_data(ssl_, VerifyStateIndex(), nullptr);

  // A resumed session carries no new certificate check; it was checked when first made.
  PeerCertificate found;
  found.remote_host = host;
  found.remote_ip = socket_.PeerAddress();
  X509* leaf = SSL_get0_peer_certificate(ssl_);
  if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl_)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* c = sk_X509_value(chain, i);
      found.chain.push_back({NameOf(X509_get_subject_name(c)), NameOf(X509_get_issuer_name(c))});
    }
  }
  if (leaf) {
    found.subject = NameOf(X509_get_subject_name(leaf));
    found.issuer = NameOf(X509_get_issuer_name(leaf));
    found.sha256_fingerprint = Fingerprint(leaf);
  }
  found.reasons = state.reasons;
  found.verify_log = state.log;
  if (!leaf) {
    found.validity = CertificateValidity::Invalid;
    found.reasons |= kReasonBadData;
  } else if (SSL_get_verify_result(ssl_) == X509_V_OK && state.reasons == 0) {
    found.validity = CertificateValidity::Ok;
  } else if (state.self_signed_leaf && (state.reasons & ~kReasonUnknownCA) == 0) {
    found.validity = CertificateValidity::SelfSigned;
  } else {
    found.validity = CertificateValidity::Invalid;
  }
  if (peer) *peer = found;
  const bool accept =
      context.config().decide ? context.config().decide(found) : found.validity == CertificateValidity::Ok;
  if (!accept) {
    Close();
    throw NetError(NetErrorKind::Tls, "Server certificate refused");
  }
}

bool Channel::session_reused() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

std::string Channel::tls_version() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

std::string Channel::tls_cipher() const { return ssl_ ? SSL_get_cipher_name(ssl_) : ""; }

void Channel::CheckAbort() const {
  if (socket_.abort_signal() && socket_.abort_signal()->raised()) {
    throw NetError(NetErrorKind::Aborted, "Operation aborted");
  }
}

size_t Channel::ReadSome(void* buffer, size_t size) {
  if (!ssl_) return socket_.ReadSome(buffer, size);
  // TLS may hand out buffered records without touching the socket: check the abort here too.
  CheckAbort();
  for (;;) {
    size_t got = 0;
    int rc = SSL_read_ex(ssl_, buffer, size, &got);
    if (rc == 1) {
      // One call gives one record (16 KiB at most); take the records already received as well,
      // so large transfers move in large pieces.
      char* out = static_cast<char*>(buffer);
      while (got < size && SSL_has_pending(ssl_)) {
        size_t more = 0;
        if (SSL_read_ex(ssl_, out + got, size - got, &more) != 1) {
          ERR_clear_error();  // nothing complete yet, or the end: the next call reports it
          break;
        }
        got += more;
      }
      return got;
    }
    int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error == SSL_ERROR_WANT_READ) {
      socket_.Wait(POLLIN);
      continue;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
      socket_.Wait(POLLOUT);
      continue;
    }
    // Some servers drop the TCP connection without close_notify after a transfer; treat a bare
    // end of stream as the end (FTP checks completeness through the server's reply).
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
    if (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      ERR_clear_error();
      return 0;
    }
    throw NetError(NetErrorKind::Tls, "TLS read failed: " + TlsErrorText());
  }
}

bool Channel::ReadableWithin(int timeout_ms) {
  if (!socket_.is_open()) return true;  // the read that follows says what is wrong
  if (ssl_ && SSL_has_pending(ssl_)) return true;
  if (timeout_ms <= 0) {
    pollfd now{socket_.fd(), POLLIN, 0};
    return ::poll(&now, 1, 0) != 0;  // or an error, which the read that follows reports
  }
  try {
    WaitForDescriptor(socket_.fd(), POLLIN, timeout_ms, socket_.abort_signal(), "Read");
    return true;
  } catch (const NetError& e) {
    if (e.kind() == NetErrorKind::Timeout) return false;
    throw;
  }
}

void Channel::WriteAll(const void* data, size_t size) {
  if (!ssl_) return socket_.WriteAll(data, size);
  CheckAbort();
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    size_t written = 0;
    int rc = SSL_write_ex(ssl_, p, size, &written);
    if (rc == 1) {
      p += written;
      size -= written;
      continue;
    }
    if (!WaitForTls(rc, "TLS write")) throw NetError(NetErrorKind::Tls, "TLS write failed: " + TlsErrorText());
  }
}

void Channel::ShutdownTls() {
  if (!ssl_) return;
  // The server's close_notify normally follows at once; do not wait long for one that never comes.
  const Timeouts saved = socket_.timeouts();
  Timeouts brief = saved;
  if (brief.io_ms == 0 || brief.io_ms > 3000) brief.io_ms = 3000;
  socket_.set_timeouts(brief);
  // Take in what the server sent and we have not read yet (session tickets among it), without
  // waiting: once our close_notify is out, OpenSSL no longer processes such messages.
  for (int i = 0; i < 16; ++i) {
    char sink[4096];
    size_t got = 0;
    if (SSL_read_ex(ssl_, sink, sizeof sink, &got) != 1) break;
  }
  ERR_clear_error();
  try {
    // Send our close_notify, then read until the server's arrives. Our end of the TCP stream is
    // shut as well, for servers that wait for it before they answer.
    bool write_shut = false;
    for (int round = 0; round < 50; ++round) {
      int rc = SSL_shutdown(ssl_);
      if (rc == 1) break;
      if (rc == 0) {
        if (!write_shut) socket_.ShutdownWrite();
        write_shut = true;
        continue;
      }
      int error = SSL_get_error(ssl_, rc);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        socket_.Wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
        continue;
      }
      if (error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL) {
        // Application data may still arrive before the close_notify; read and drop it.
        char sink[4096];
        size_t got = 0;
        if (SSL_read_ex(ssl_, sink, sizeof sink, &got) == 1) continue;
      }
      break;
    }
  } catch (const NetError&) {
    // time-out or abort while waiting for the peer: the connection is finished anyway
  }
  socket_.set_timeouts(saved);
  ERR_clear_error();
  FreeTls();
}

void Channel::FreeTls() {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
}

void Channel::Close() {
  if (ssl_) {
    // Tell the server we are done (close_notify), without waiting for its answer.
    SSL_shutdown(ssl_);
    ERR_clear_error();
    FreeTls();
  }
  socket_.Close();
}

}  // namespace net
