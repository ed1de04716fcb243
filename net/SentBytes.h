#pragma once
// SentBytes: what an upload read from its local file, in order: where the bytes began and ended
// in the file, and a running 128-bit XXH3 hash of them. Afterwards it tells, without having kept
// the bytes, whether the file still holds them there: a file that only grew while it went does, one
// rewritten meanwhile (longer or not) does not. The hash guards against a file changed by accident,
// not against one crafted to collide; it runs at memory speed, so the upload does not wait for it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct XXH3_state_s;

namespace net {

class SentBytes {
 public:
  // A new record: the bytes to come are the file's from `offset` on.
  void Begin(int64_t offset);
  void Add(const char* data, size_t size);
  int64_t begin() const { return begin_; }
  int64_t end() const { return end_; }
  // Whether the file at `path` holds these very bytes from begin() to end() now; it reads them
  // again. False for a record never begun, or a file that cannot be read.
  bool StillIn(const std::string& path) const;

 private:
  std::string Digest() const;  // of the bytes added so far
  int64_t begin_ = 0, end_ = 0;
  std::shared_ptr<XXH3_state_s> digest_;
};

}  // namespace net
