#pragma once
// TLS on OpenSSL: TlsContext (protocol versions, trust store, client certificate, session
// capture), TlsSessionCache (sessions and TLS 1.3 tickets caught by a new-session callback, so a
// later connection, such as an FTPS data connection, can resume the control connection's session),
// and the certificate facts a caller needs to log and decide on a server certificate.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace net {

// Names of a certificate's subject or issuer.
struct CertificateName {
  std::string common_name, country, organization, locality;
};

// Outcome of validating a server certificate.
enum class CertificateValidity { Ok = 0, SelfSigned = 1, Invalid = 2, StorageError = 3, ChainUnvalidated = 4 };

// Reasons, as bits numbered in this order.
enum CertificateReason : uint32_t {
  kReasonBadData = 1u << 0,
  kReasonRevoked = 1u << 1,
  kReasonNotYetValid = 1u << 2,
  kReasonExpired = 1u << 3,
  kReasonInvalidSignature = 1u << 4,
  kReasonUnknownCA = 1u << 5,
  kReasonCAUnauthorized = 1u << 6,
  kReasonCRLNotVerified = 1u << 7,
  kReasonOCSPNotVerified = 1u << 8,
  kReasonIdentityMismatch = 1u << 9,
  kReasonNoKeyUsage = 1u << 10,
  kReasonBlocked = 1u << 11,
};

// What the peer presented and what the verification found (about the server's own certificate).
struct PeerCertificate {
  struct ChainEntry {
    CertificateName subject, issuer;
  };
  std::vector<ChainEntry> chain;  // as the server sent it, its own certificate first
  CertificateName subject, issuer;
  std::string sha256_fingerprint;  // upper-case hex, bytes separated by ":"
  CertificateValidity validity = CertificateValidity::Invalid;
  uint32_t reasons = 0;                 // CertificateReason bits
  std::vector<std::string> verify_log;  // one line per verification error found, for detailed logs
  std::string remote_host, remote_ip;
};

// Decides whether to go on with a peer certificate; returning false ends the handshake.
using CertificateDecision = std::function<bool(const PeerCertificate&)>;

// A client certificate with its private key, loaded from PEM/DER files or a PKCS#12 file.
class ClientCertificate {
 public:
  ClientCertificate() = default;
  ~ClientCertificate();
  ClientCertificate(const ClientCertificate&) = delete;
  ClientCertificate& operator=(const ClientCertificate&) = delete;

  // Each returns 0 on success, else the OpenSSL error code (and a text in *error).
  unsigned long LoadCertificateFile(const std::string& path, const std::string& password, std::string* error);
  unsigned long LoadPrivateKeyFile(const std::string& path, const std::string& password, std::string* error);
  unsigned long LoadPkcs12File(const std::string& path, const std::string& password, std::string* error);
  bool has_certificate() const { return certificate_ != nullptr; }
  bool has_key() const { return key_ != nullptr; }
  X509* certificate() const { return certificate_; }
  EVP_PKEY* key() const { return key_; }
  const std::vector<X509*>& chain() const { return chain_; }
  void Clear();

 private:
  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::vector<X509*> chain_;
};

struct TlsConfig {
  // Protocol versions, as OpenSSL's TLS1_2_VERSION etc.; 0 = no bound.
  int min_version = 0x0303;  // TLS 1.2
  int max_version = 0;
  // Extra trust anchors (PEM file) next to the system trust store; empty = the system store only.
  std::string ca_file;
  // Check that the certificate names the host (or IP address) we connected to.
  bool check_host = true;
  // Make certificate revocation (CRL) checks mandatory.
  bool check_revocation = false;
  // Decides on the server certificate; when empty, only a certificate that verified is accepted.
  CertificateDecision decide;
  // Offered when the server asks for one (may be empty).
  std::shared_ptr<ClientCertificate> client_certificate;
  // Called when the server asks for a client certificate.
  std::function<void()> on_client_certificate_requested;
};

// Sessions caught from one server's connections, newest first. Each connection that resumes is
// given a copy of the newest, so the cached one stays usable for the next connection (OpenSSL
// would mark a used TLS 1.3 session as spent, and an upload connection brings no new ticket).
class TlsSessionCache {
 public:
  TlsSessionCache() = default;
  ~TlsSessionCache();
  TlsSessionCache(const TlsSessionCache&) = delete;
  TlsSessionCache& operator=(const TlsSessionCache&) = delete;

  void Add(SSL_SESSION* session);  // takes ownership
  // A copy of the newest resumable session, owned by the caller (nullptr when none).
  SSL_SESSION* Take();
  void Clear();
  size_t size() const { return sessions_.size(); }

 private:
  std::deque<SSL_SESSION*> sessions_;
};

class TlsContext {
 public:
  // Throws NetError (Tls) when OpenSSL cannot set up the context.
  explicit TlsContext(TlsConfig config);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* native() const { return ctx_; }
  const TlsConfig& config() const { return config_; }

 private:
  TlsConfig config_;
  SSL_CTX* ctx_ = nullptr;
};

// The OpenSSL error queue as one text (and empties it).
std::string TlsErrorText();
// Index of the SSL ex-data slot that points to the connection's TlsSessionCache.
int TlsSessionCacheIndex();

}  // namespace net
