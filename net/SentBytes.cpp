#include "net/SentBytes.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <vector>

#include "platform/LocalPath.h"

namespace net {

namespace {
std::shared_ptr<XXH3_state_t> NewDigest() {
  std::shared_ptr<XXH3_state_t> state(XXH3_createState(), XXH3_freeState);
  if (state && XXH3_128bits_reset(state.get()) != XXH_OK) state.reset();
  return state;
}
}  // namespace

void SentBytes::Begin(int64_t offset) {
  begin_ = end_ = offset;
  digest_ = NewDigest();  // a new one: a copy of the last record keeps its own
}

void SentBytes::Add(const char* data, size_t size) {
  end_ += static_cast<int64_t>(size);
  if (digest_ && XXH3_128bits_update(digest_.get(), data, size) != XXH_OK) digest_.reset();
}

std::string SentBytes::Digest() const {
  if (!digest_) return {};
  // The digest leaves the running state as it is: more bytes may follow.
  XXH128_canonical_t out;
  XXH128_canonicalFromHash(&out, XXH3_128bits_digest(digest_.get()));
  return std::string(reinterpret_cast<const char*>(out.digest), sizeof out.digest);
}

bool SentBytes::StillIn(const std::string& path) const {
  const std::string sent = Digest();
  if (sent.empty()) return false;
  // Walked and opened as every local source is: no link of a stranger, and no FIFO to wait on.
  const int fd = platform::OpenLocal(path, O_RDONLY);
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
