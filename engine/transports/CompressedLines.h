#pragma once
// CompressedLines: lines of text kept deflated, for text that is kept whole but seldom read (the
// raw lines of an FTP listing, shown only on request): a million listing lines cost a few
// megabytes instead of a hundred. Lines are bytes; none holds a line feed.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CompressedLines {
 public:
  CompressedLines();
  ~CompressedLines();
  CompressedLines(const CompressedLines&) = delete;
  CompressedLines& operator=(const CompressedLines&) = delete;

  void Add(std::string_view line);
  // Ends the compression for now, freeing its working memory; Add may follow.
  void Seal();
  void Clear();
  size_t size() const { return count_; }
  // The memory the lines take now (compressed, and those not compressed yet).
  size_t HeldBytes() const { return compressed_.capacity() + pending_.capacity(); }
  // Each line added since the last Clear, in order.
  void ForEach(const std::function<void(const std::string& line)>& each);

 private:
  void Deflate(bool finish);

  struct Stream;
  std::unique_ptr<Stream> stream_;  // while adding
  std::string pending_;             // added, not yet compressed
  std::string compressed_;          // one or more whole deflate streams, one after another
  size_t count_ = 0;
};
