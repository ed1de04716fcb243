#pragma once
// Outcome: what a protocol client's operation came to, as a value. The clients report failures by
// throwing NetError (and its kinds); Attempt() is the one place where a caller turns a throw into
// a Failure, so that an operation built of client calls reads as straight-line code:
//
//   const net::Outcome<std::string> folder = net::Attempt([&] { return client.Pwd(); });
//   if (!folder) return Report(folder.failure());

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "net/NetError.h"

namespace net {

// Why an operation failed: the error's kind and text, and what its class carried.
struct Failure {
  NetErrorKind kind = NetErrorKind::Io;
  std::string message;
  bool net_error = true;        // false: not a NetError at all (another std::exception)
  int reply_code = 0;           // a ReplyError (FTP): the server's reply code; else 0
  int sftp_status = 0;          // an SftpError: its status; else 0
  std::optional<TlsError> tls;  // a TlsError: the error itself
  int write_error = 0;          // a local file that could not be written: the system's error number

  // The server refused the command (FTP reply, or an SFTP status of the server's own).
  bool refused_by_server() const { return net_error && kind == NetErrorKind::Reply; }
  // Refused here before anything was sent, or a local file problem: the session is untouched.
  bool local() const { return net_error && kind == NetErrorKind::Local; }
};

// The failure of the exception being handled; call only inside a catch block.
Failure CaughtFailure();

template <class T>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}
  Outcome(Failure failure) : failure_(std::move(failure)) {}
  explicit operator bool() const { return value_.has_value(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return &*value_; }
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

template <>
class Outcome<void> {
 public:
  Outcome() = default;
  Outcome(Failure failure) : failure_(std::move(failure)) {}
  explicit operator bool() const { return !failure_.has_value(); }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

// Runs body; a std::exception it throws comes back as the Outcome's failure.
template <class F>
auto Attempt(F&& body) -> Outcome<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<T>) {
      body();
      return Outcome<void>();
    } else {
      return Outcome<T>(body());
    }
  } catch (const std::exception&) {
    return CaughtFailure();
  }
}

}  // namespace net
