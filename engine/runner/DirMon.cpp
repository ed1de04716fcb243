// TDirMon over the platform's directory watch.
#include "engine/runner/DirMon.h"

#include <filesystem>

struct TDirMon::Impl {};

TDirMon::TDirMon() = default;
TDirMon::~TDirMon() { Stop(); }

void TDirMon::SetPath(const std::string& value) {
  std::error_code ec;
  if (value.empty() || !std::filesystem::is_directory(value, ec)) return;
  const bool was_active = Active();
  if (was_active) Stop();
  path_ = value;
  if (path_.back() != '/') path_ += '/';
  if (was_active) Start();
}

bool TDirMon::Start(std::string* error) {
  if (error) *error = "Folder watching is not available";
  return false;
}

void TDirMon::Stop() { impl_.reset(); }

bool TDirMon::Active() const { return impl_ != nullptr; }

void TDirMon::WaitForChanges(std::chrono::milliseconds) {}

void TDirMon::Interrupt() {}
