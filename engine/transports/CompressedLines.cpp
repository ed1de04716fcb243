/*
 * Lines gather in a plain buffer and go through one zlib stream a chunk at a time; sealing ends
 * that stream, and a later line starts another behind it. Reading seals first, then inflates the
 * streams in turn and cuts the text at its line feeds. Clearing drops finished and unfinished data
 * alike.
 */
#include "engine/transports/CompressedLines.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

struct CompressedLines::Stream {
  z_stream z{};
  Stream() {
    // The fastest level: these lines compress well anyway, and they are added while a listing comes.
    if (deflateInit(&z, 1) != Z_OK) throw std::bad_alloc();
  }
  ~Stream() { deflateEnd(&z); }
};

CompressedLines::CompressedLines() = default;
// Defined here, where Stream is complete, as unique_ptr needs to delete it.
CompressedLines::~CompressedLines() = default;

void CompressedLines::Add(std::string_view line) {
  pending_.append(line);
  pending_ += '\n';
  ++count_;
  if (pending_.size() >= kChunk) Deflate(false);
}

void CompressedLines::Deflate(bool finish) {
  if (!stream_) stream_ = std::make_unique<Stream>();
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(pending_.data());
  z.avail_in = static_cast<uInt>(pending_.size());
  int result = Z_OK;
  // A full output block may mean zlib holds more, so another follows; finishing also needs the
  // stream's end written.
  do {
    const size_t at = compressed_.size();
    compressed_.resize(at + kChunk);
    z.next_out = reinterpret_cast<Bytef*>(compressed_.data() + at);
    z.avail_out = static_cast<uInt>(kChunk);
    result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    // Keeps only what was written: 1,000 bytes leave avail_out at 64,536, so the string grows by
    // 1,000.
    compressed_.resize(at + kChunk - z.avail_out);
  } while (z.avail_out == 0 || (finish && result != Z_STREAM_END));
  pending_.clear();
  if (finish) stream_.reset();
}

void CompressedLines::Seal() {
  // An open stream must be ended even with nothing pending, as after an Add that filled the chunk.
  if (stream_ || !pending_.empty()) Deflate(true);
  compressed_.shrink_to_fit();  // grown by doubling: up to twice what it holds
}

void CompressedLines::Clear() {
  stream_.reset();
  pending_.clear();
  compressed_.clear();
  compressed_.shrink_to_fit();
  count_ = 0;
}

void CompressedLines::ForEach(const std::function<void(const std::string& line)>& each) {
  Seal();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(compressed_.data());
  z.avail_in = static_cast<uInt>(compressed_.size());
  std::string out(kChunk, '\0');
  std::string line;
  while (z.avail_in > 0) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(kChunk);
    const int result = inflate(&z, Z_NO_FLUSH);
    const char* next = out.data();
    const char* const end = out.data() + (kChunk - z.avail_out);
    for (const char* feed; (feed = static_cast<const char*>(std::memchr(next, '\n', end - next))) != nullptr;
         next = feed + 1) {
      line.append(next, feed);
      each(line);
      line.clear();
    }
    // A line cut by the block's end waits here for its rest.
    line.append(next, end);
    if (result == Z_STREAM_END)
      inflateReset(&z);  // the next sealed part follows
    else if (result != Z_OK)
      break;
  }
  inflateEnd(&z);
}
