#pragma once
// Errors raised inside the network layer. The protocol clients (FtpClient, SftpClient) throw them;
// a transport turns them into values at one boundary, net::Attempt (Outcome.h).

#include <stdexcept>
#include <string>

namespace net {

enum class NetErrorKind {
  Resolve,   // host name not found
  Connect,   // TCP connection refused or failed
  Timeout,   // connect or read time-out
  Aborted,   // cancelled through an AbortSignal
  Closed,    // the peer closed the connection
  Io,        // another socket error
  Tls,       // TLS handshake, certificate or record error
  Proxy,     // the proxy refused or answered garbage
  Protocol,  // the server answered something the protocol does not allow
  Reply,     // the server answered with a reply code the command does not accept
  Local,     // a local file or argument problem
};

class NetError : public std::runtime_error {
 public:
  // `write_error`: the system's error number of a local file that could not be written (0: none).
  NetError(NetErrorKind kind, const std::string& message, int write_error = 0)
      : std::runtime_error(message), kind_(kind), write_error_(write_error) {}
  NetErrorKind kind() const { return kind_; }
  int write_error() const { return write_error_; }

 private:
  NetErrorKind kind_;
  int write_error_;
};

// The server refused a command: carries its reply code and the reply text.
class ReplyError : public NetError {
 public:
  ReplyError(int code, const std::string& reply) : NetError(NetErrorKind::Reply, reply), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A failed TLS handshake or record: OpenSSL's reason code, and whether the server said so with an
// alert (remote) or the failure arose here (local).
class TlsError : public NetError {
 public:
  TlsError(const std::string& message, int reason, bool remote)
      : NetError(NetErrorKind::Tls, message), reason_(reason), remote_(remote) {}
  int reason() const { return reason_; }
  bool remote() const { return remote_; }
  // The server's alert or our own check says the protocol version is not acceptable.
  bool protocol_version_problem() const;
  // The server refused our client certificate, or wanted one we did not give.
  bool client_certificate_problem() const;

 private:
  int reason_;
  bool remote_;
};

// An SFTP operation failed: its status (net::sftp_status codes, SftpClient.h) and the text. The
// kind follows the status: Reply for the server's own refusals, Closed for a lost session, Local
// for the local file, Aborted for an abort.
class SftpError : public NetError {
 public:
  SftpError(int status, const std::string& message, int write_error = 0);
  int status() const { return status_; }

 private:
  int status_;
};

// Short name of an error kind, for log lines ("Timeout", "Tls", ...).
const char* NetErrorKindName(NetErrorKind kind);

}  // namespace net
