#include "engine/transports/SshProfileSettings.h"

#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

#include "engine/profiles/CustomFtpServer.h"
#include "engine/profiles/TextHelpers.h"

namespace {

// libssh's default ciphers without ChaCha20-Poly1305, and its default MACs without the
// encrypt-then-MAC modes (the prefix truncation counter-measure).
constexpr const char* kCiphersWithoutChacha =
    "aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacsWithoutEtm = "hmac-sha2-256,hmac-sha2-512,hmac-sha1";
// libssh's default ciphers with AES-GCM before ChaCha20-Poly1305. Where the processor has AES and
// carry-less multiply instructions (as nearly every server's has too), AES-GCM costs both ends a
// fraction of ChaCha20-Poly1305: OpenSSH's server computes Poly1305 in plain C, which on loopback
// limits an upload more than anything on our side. AES-128 before AES-256, as in OpenSSH's own
// order: ten rounds instead of fourteen, which the server's decrypting process feels on an upload.
constexpr const char* kCiphersAesGcmFirst =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";

// Whether AES-GCM runs in hardware here (and so in constant time); without it ChaCha20 is faster.
bool HasAesGcmInstructions() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
#elif defined(__aarch64__)
  const unsigned long caps = getauxval(AT_HWCAP);
  return (caps & HWCAP_AES) != 0 && (caps & HWCAP_PMULL) != 0;
#else
  return false;
#endif
}

}  // namespace

net::SshSettings SshSettingsFromProfile(const profiles::CustomFtpServer& p) {
  net::SshSettings settings;
  std::string host_name, folder;
  profiles::SplitUrl(p.server_ip, host_name, folder);
  settings.host = host_name;
  settings.port = p.server_port;
  settings.user = p.server_user_name;
  settings.password = p.server_user_password;
  // Order 2 authenticates through a running key agent, then keyboard-interactive; the others try
  // the password, the key file, then keyboard-interactive.
  if ((p.sftp_ssh_auth_order & 0xff) == 2)
    settings.auth_order = {net::SshAuthMethod::Agent, net::SshAuthMethod::KeyboardInteractive};
  else
    settings.auth_order = {net::SshAuthMethod::Password, net::SshAuthMethod::PublicKey,
                           net::SshAuthMethod::KeyboardInteractive};
  if (p.sftp_mitigating_terrapin_attack) {
    settings.ciphers = kCiphersWithoutChacha;
    settings.macs = kMacsWithoutEtm;
  } else if (HasAesGcmInstructions()) {
    settings.ciphers = kCiphersAesGcmFirst;
  }
  if (p.sftp_force_compression) {
    settings.compression = true;
    settings.compression_level = p.sftp_compression_level;
  }
  if (p.sftp_proxy_type == 1) {
    settings.proxy.kind = p.sftp_socks_version == 0 ? net::ProxyKind::Socks4 : net::ProxyKind::Socks5;
    settings.proxy.host = p.sftp_socks_server;
    settings.proxy.port = static_cast<uint16_t>(p.sftp_socks_port);
    if (p.sftp_socks_authentication) {
      settings.proxy.user = p.sftp_socks_user_code;
      settings.proxy.password = p.sftp_socks_password;
    }
  } else if (p.sftp_proxy_type == 2) {
    settings.proxy.kind = net::ProxyKind::HttpConnect;
    settings.proxy.host = p.sftp_web_tunnel_address;
    settings.proxy.port = static_cast<uint16_t>(p.sftp_web_tunnel_port);
    if (p.sftp_web_tunnel_authentication) {
      settings.proxy.user = p.sftp_web_tunnel_user_id;
      settings.proxy.password = p.sftp_web_tunnel_password;
    }
  }
  return settings;
}
