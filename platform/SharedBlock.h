#pragma once
// A small block of memory shared between processes by name (the Windows named file mapping):
// the 40-byte records of the command and notification channels. Zero in a new block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

namespace detail {
class SharedObjectFile;
}

// Named shared memory of a fixed size in a mapped file of the namespace roots (KernelNames.h).
// It has no lock of its own: the channels guard it with their NamedMutex.
class SharedBlock {
 public:
  static constexpr std::size_t kRecordSize = 40;

  // Creates the block (zero-filled) or opens the existing one; nullptr and `error` on failure,
  // also when an existing block has another size.
  static std::unique_ptr<SharedBlock> Open(std::string_view kernelName, std::size_t size = kRecordSize,
                                           std::string* error = nullptr);
  ~SharedBlock();

  std::size_t Size() const;
  unsigned char* Data();
  // The 32-bit little-endian signed value at byte `offset` (offset + 4 <= Size()).
  int32_t ReadInt32(std::size_t offset) const;
  void WriteInt32(std::size_t offset, int32_t value);
  // Whether the block's file was shrunk by another process: the block is then gone (its memory
  // reads as zero and is this process's own) and its owner opens it anew.
  bool IsLost() const;

 private:
  explicit SharedBlock(std::unique_ptr<detail::SharedObjectFile> file);
  std::unique_ptr<detail::SharedObjectFile> file_;
};

}  // namespace platform
