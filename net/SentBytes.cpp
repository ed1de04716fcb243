#include "net/SentBytes.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace net {

namespace {
std::shared_ptr<EVP_MD_CTX> NewDigest() {
  std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}
}  // namespace

void SentBytes::Begin(int64_t offset) {
  begin_ = end_ = offset;
  digest_ = NewDigest();  // a new one: a copy of the last record keeps its own
}

void SentBytes::Add(const char* data, size_t size) {
  end_ += static_cast<int64_t>(size);
  if (digest_ && EVP_DigestUpdate(digest_.get(), data, size) != 1) digest_.reset();
}

std::string SentBytes::Digest() const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!digest_ || !copy || EVP_MD_CTX_copy_ex(copy.get(), digest_.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), out, &length) != 1)
    return {};
  return std::string(reinterpret_cast<const char*>(out), length);
}

bool SentBytes::StillIn(const std::string& path) const {
  const std::string sent = Digest();
  if (sent.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  SentBytes now;
  now.Begin(begin_);
  std::vector<char> buffer(1 << 20);
  while (now.end_ < end_) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), end_ - now.end_));
    const ssize_t n = ::pread(fd, buffer.data(), want, now.end_);
    if (n <= 0) break;  // shorter than what went, or unreadable
    now.Add(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return now.end_ == end_ && now.Digest() == sent;
}

}  // namespace net
