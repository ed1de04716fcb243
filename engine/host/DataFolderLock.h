#pragma once
// One engine per data folder. The one-engine marker lives with the command channel, so two
// engines with different channel folders (another runtime folder, or a member for whom the
// service's channel folder is out of reach) would both run every task of one data folder. The
// data folder therefore holds a lock of its own, "engine.lock", taken by every engine (the
// service's and one a desktop program loads itself) for its whole life; a desktop program that
// only talks to a running engine takes nothing. The file names its holder (process id, service or
// not, program), so that a refused engine can say which one runs.
#include <sys/types.h>

#include <memory>
#include <string>

namespace host {

inline constexpr const char* kDataFolderLockName = "engine.lock";

class DataFolderLock {
 public:
  // Takes the lock of `folder` (which ends in "/"; made when missing). nullptr when another engine
  // holds it or it cannot be taken; `refusal` then says why, naming the running engine.
  static std::unique_ptr<DataFolderLock> Acquire(const std::string& folder, bool serviceMode, std::string* refusal);

  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace host
