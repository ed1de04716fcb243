#include "engine/transports/TrustedCertificates.h"

#include <cctype>
#include <optional>
#include <sstream>

#include "platform/AtomicFile.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string HostPort(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

std::string TrustedCertificates::Key(const std::string& host, int port, const std::string& fingerprint) {
  return Lower(HostPort(host, port)) + " " + Lower(fingerprint);
}

void TrustedCertificates::Load(const std::string& path) {
  entries_.clear();
  // Read as the data folder's other files are: no link, no FIFO or device, a bounded size.
  const std::optional<std::string> text = platform::ReadWholeFile(path);
  std::istringstream in(text.value_or(std::string()));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '#') continue;
    const size_t space = line.find_first_of(" \t", begin);
    if (space == std::string::npos) continue;
    const size_t fp = line.find_first_not_of(" \t", space);
    if (fp == std::string::npos) continue;
    const size_t fp_end = line.find_first_of(" \t", fp);
    entries_.insert(Lower(line.substr(begin, space - begin)) + " " +
                    Lower(line.substr(fp, fp_end == std::string::npos ? std::string::npos : fp_end - fp)));
  }
}

bool TrustedCertificates::IsTrusted(const std::string& host, int port, const std::string& fingerprint) const {
  return !fingerprint.empty() && entries_.count(Key(host, port, fingerprint)) > 0;
}

void TrustedCertificates::Add(const std::string& host, int port, const std::string& fingerprint) {
  entries_.insert(Key(host, port, fingerprint));
}

std::string TrustedCertificates::FormatLine(const std::string& host, int port, const std::string& fingerprint) {
  return HostPort(host, port) + " " + fingerprint;
}
