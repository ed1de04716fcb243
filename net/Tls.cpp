#include "net/Tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "net/NetError.h"
#include "platform/AtomicFile.h"

namespace net {
namespace {

int PasswordCallback(char* buffer, int size, int, void* user) {
  const std::string* password = static_cast<const std::string*>(user);
  int n = static_cast<int>(std::min<size_t>(password->size(), static_cast<size_t>(size)));
  memcpy(buffer, password->data(), static_cast<size_t>(n));
  return n;
}

// Certificate and key files are the user's own choice (a link is followed), but never a FIFO or
// device that would hang the connection, nor a file larger than any certificate chain.
constexpr std::size_t kMaxCertificateFileBytes = std::size_t{4} << 20;

// A read-only memory BIO over `bytes`, which must outlive it (BIO_reset rewinds it).
BIO* OpenFile(const std::string& path, std::string* error, std::string& bytes) {
  std::optional<std::string> text =
      platform::ReadWholeFile(path, nullptr, kMaxCertificateFileBytes, platform::LinkRule::kFollow);
  BIO* bio = nullptr;
  if (text) {
    bytes = std::move(*text);
    bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  }
  if (!bio && error) *error = "Cannot open " + path;
  return bio;
}

unsigned long LastCode(std::string* error) {
  unsigned long code = ERR_peek_last_error();
  std::string text = TlsErrorText();
  if (error) *error = text.empty() ? "unknown error" : text;
  return code ? code : 1;
}

// The new-session callback: hands every session or ticket the server issues to the cache of the
// connection it arrived on.
int OnNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* cache = static_cast<TlsSessionCache*>(SSL_get_ex_data(ssl, TlsSessionCacheIndex()));
  if (!cache) return 0;
  cache->Add(session);
  return 1;  // we keep the reference
}

// Called by OpenSSL when the server asks for our certificate.
int OnCertificateRequest(SSL*, void* arg) {
  const auto* config = static_cast<const TlsConfig*>(arg);
  if (config->on_client_certificate_requested) config->on_client_certificate_requested();
  return 1;  // go on with whatever certificate the context holds
}

}  // namespace

std::string TlsErrorText() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

int TlsSessionCacheIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

ClientCertificate::~ClientCertificate() { Clear(); }

void ClientCertificate::Clear() {
  X509_free(certificate_);
  certificate_ = nullptr;
  EVP_PKEY_free(key_);
  key_ = nullptr;
  for (X509* c : chain_) X509_free(c);
  chain_.clear();
}

unsigned long ClientCertificate::LoadCertificateFile(const std::string& path, const std::string& password,
                                                     std::string* error) {
  ERR_clear_error();
  std::string bytes;
  BIO* bio = OpenFile(path, error, bytes);
  if (!bio) return 1;
  std::string pw = password;
  X509* cert = PEM_read_bio_X509(bio, nullptr, PasswordCallback, &pw);
  if (!cert) {  // not PEM: try DER
    ERR_clear_error();
    BIO_reset(bio);
    cert = d2i_X509_bio(bio, nullptr);
  } else {
    // A PEM file may carry the key and intermediate certificates as well.
    while (X509* extra = PEM_read_bio_X509(bio, nullptr, PasswordCallback, &pw)) chain_.push_back(extra);
    ERR_clear_error();
    BIO_reset(bio);
    if (EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, PasswordCallback, &pw)) {
      EVP_PKEY_free(key_);
      key_ = key;
    }
    ERR_clear_error();
  }
  BIO_free(bio);
  if (!cert) return LastCode(error);
  X509_free(certificate_);
  certificate_ = cert;
  return 0;
}

unsigned long ClientCertificate::LoadPrivateKeyFile(const std::string& path, const std::string& password,
                                                    std::string* error) {
  ERR_clear_error();
  std::string bytes;
  BIO* bio = OpenFile(path, error, bytes);
  if (!bio) return 1;
  std::string pw = password;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, PasswordCallback, &pw);
  if (!key) {
    ERR_clear_error();
    BIO_reset(bio);
    key = d2i_PrivateKey_bio(bio, nullptr);
  }
  BIO_free(bio);
  if (!key) return LastCode(error);
  if (certificate_ && X509_check_private_key(certificate_, key) != 1) {
    unsigned long code = LastCode(error);
    if (error) *error = "The private key does not match the certificate";
    EVP_PKEY_free(key);
    return code;
  }
  EVP_PKEY_free(key_);
  key_ = key;
  return 0;
}

unsigned long ClientCertificate::LoadPkcs12File(const std::string& path, const std::string& password,
                                                std::string* error) {
  ERR_clear_error();
  std::string bytes;
  BIO* bio = OpenFile(path, error, bytes);
  if (!bio) return 1;
  PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
  BIO_free(bio);
  if (!p12) return LastCode(error);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  int ok = PKCS12_parse(p12, password.c_str(), &key, &cert, &ca);
  PKCS12_free(p12);
  if (!ok || !cert) {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(ca, X509_free);
    return LastCode(error);
  }
  Clear();
  certificate_ = cert;
  key_ = key;
  for (int i = 0; ca && i < sk_X509_num(ca); ++i) chain_.push_back(sk_X509_value(ca, i));
  sk_X509_free(ca);  // the certificates now belong to chain_
  return 0;
}

TlsSessionCache::~TlsSessionCache() { Clear(); }

void TlsSessionCache::Add(SSL_SESSION* session) {
  if (!session) return;
  sessions_.push_front(session);
  while (sessions_.size() > 8) {
    SSL_SESSION_free(sessions_.back());
    sessions_.pop_back();
  }
}

SSL_SESSION* TlsSessionCache::Take() {
  while (!sessions_.empty()) {
    SSL_SESSION* s = sessions_.front();
    if (!SSL_SESSION_is_resumable(s)) {
      SSL_SESSION_free(s);
      sessions_.pop_front();
      continue;
    }
    // Hand out a copy: OpenSSL marks a TLS 1.3 session used up once a connection resumed it,
    // while servers accept a ticket again. The cached one stays good for the next connection
    // (an upload connection brings no new ticket: the server never writes on it).
    if (SSL_SESSION* copy = SSL_SESSION_dup(s)) return copy;
    SSL_SESSION_up_ref(s);
    return s;
  }
  return nullptr;
}

void TlsSessionCache::Clear() {
  for (SSL_SESSION* s : sessions_) SSL_SESSION_free(s);
  sessions_.clear();
}

TlsContext::TlsContext(TlsConfig config) : config_(std::move(config)) {
  // OpenSSL writes to sockets with write(), which raises SIGPIPE when the server has gone; the
  // error is handled where it is returned, so the signal must not end the process.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) throw NetError(NetErrorKind::Tls, "Cannot create TLS context: " + TlsErrorText());
  if (config_.min_version) SSL_CTX_set_min_proto_version(ctx_, config_.min_version);
  if (config_.max_version) SSL_CTX_set_max_proto_version(ctx_, config_.max_version);
  SSL_CTX_set_default_verify_paths(ctx_);
  if (!config_.ca_file.empty() && SSL_CTX_load_verify_locations(ctx_, config_.ca_file.c_str(), nullptr) != 1) {
    std::string text = TlsErrorText();
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    throw NetError(NetErrorKind::Tls, "Cannot load trust anchors from " + config_.ca_file + ": " + text);
  }
  if (config_.check_revocation) {
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx_), X509_V_FLAG_CRL_CHECK);
  }
  // Sessions are kept by our own cache (per server), never by OpenSSL's internal store.
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx_, OnNewSession);
  SSL_CTX_set_cert_cb(ctx_, OnCertificateRequest, &config_);
  // Read whole socket buffers at a time instead of one record header and body after another.
  SSL_CTX_set_read_ahead(ctx_, 1);
  SSL_CTX_set_default_read_buffer_len(ctx_, 64 * 1024);
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (const auto& cc = config_.client_certificate; cc && cc->has_certificate()) {
    SSL_CTX_use_certificate(ctx_, cc->certificate());
    if (cc->has_key()) SSL_CTX_use_PrivateKey(ctx_, cc->key());
    for (X509* c : cc->chain()) {
      X509_up_ref(c);
      SSL_CTX_add_extra_chain_cert(ctx_, c);
    }
    ERR_clear_error();
  }
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

}  // namespace net
