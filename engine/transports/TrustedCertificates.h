#pragma once
// TrustedCertificates: the server certificates a user chose to trust although they did not pass
// validation (self-signed, or issued for another name), each bound to one host and port.
//
// File "tkcerts.dat" in the data folder, one entry per line:
//   host:port SHA256-fingerprint
// e.g. "ftp.example.com:21 3A:0F:...:9C" or "[2001:db8::1]:990 3A:0F:...". The fingerprint is the
// SHA-256 of the DER certificate in hexadecimal, bytes separated by ":" (case does not matter).
// Blank lines and lines starting with "#" are ignored. The engine only reads this file; the
// desktop program's explorer adds lines when its user accepts a certificate.

#include <set>
#include <string>

inline constexpr const char* kTrustedCertificatesFile = "tkcerts.dat";

class TrustedCertificates {
 public:
  // Reads the file; a missing or unreadable file leaves the set empty.
  void Load(const std::string& path);
  bool IsTrusted(const std::string& host, int port, const std::string& sha256_fingerprint) const;
  // Trusts a certificate in memory (the file is written by whoever decided so).
  void Add(const std::string& host, int port, const std::string& sha256_fingerprint);
  // The line that trusts a certificate (for the program that adds entries).
  static std::string FormatLine(const std::string& host, int port, const std::string& sha256_fingerprint);

 private:
  static std::string Key(const std::string& host, int port, const std::string& fingerprint);
  std::set<std::string> entries_;
};
