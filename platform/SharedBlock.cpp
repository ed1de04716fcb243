#include "platform/SharedBlock.h"

#include <cstring>

#include "platform/SharedObjectFile.h"

namespace platform {

std::unique_ptr<SharedBlock> SharedBlock::Open(std::string_view kernelName, std::size_t size, std::string* error) {
  // The file starts zero-filled; nothing else to initialise.
  auto file = detail::SharedObjectFile::Open(
      kernelName, ".shm", size, [](void*) { return true; }, error);
  if (!file) return nullptr;
  return std::unique_ptr<SharedBlock>(new SharedBlock(std::move(file)));
}

SharedBlock::SharedBlock(std::unique_ptr<detail::SharedObjectFile> file) : file_(std::move(file)) {}

SharedBlock::~SharedBlock() = default;

std::size_t SharedBlock::Size() const { return file_->Size(); }

unsigned char* SharedBlock::Data() { return static_cast<unsigned char*>(file_->Memory()); }

int32_t SharedBlock::ReadInt32(std::size_t offset) const {
  if (offset + 4 > Size()) return 0;
  const auto* bytes = static_cast<const unsigned char*>(file_->Memory()) + offset;
  const uint32_t value =
      uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return static_cast<int32_t>(value);
}

void SharedBlock::WriteInt32(std::size_t offset, int32_t value) {
  if (offset + 4 > Size()) return;
  auto* bytes = Data() + offset;
  const auto v = static_cast<uint32_t>(value);
  bytes[0] = static_cast<unsigned char>(v);
  bytes[1] = static_cast<unsigned char>(v >> 8);
  bytes[2] = static_cast<unsigned char>(v >> 16);
  bytes[3] = static_cast<unsigned char>(v >> 24);
}

bool SharedBlock::IsLost() const { return file_->Lost(); }

}  // namespace platform
