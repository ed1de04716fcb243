#pragma once
// One engine per data folder. The one-engine marker lives with the command channel, so two
// engines with different channel folders (another runtime folder, or a member for whom the
// service's channel folder is out of reach) would both run every task of one data folder. The
// data folder therefore holds a lock of its own, "engine.lock", taken by every engine (the
// service's and one a desktop program loads itself) for its whole life; a desktop program that
// only talks to a running engine takes nothing. The file names its holder (process id, service or
// not, program), so that a refused engine can say which one runs. Since a name can be removed
// (by hand, or by a member, who may write in the service's folder), the folder itself is locked
// too (flock on its descriptor): the lock holds for the engine's life whatever becomes of the file.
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
  DataFolderLock(int folder_fd, int fd) : folder_fd_(folder_fd), fd_(fd) {}
  int folder_fd_;
  int fd_;
};

}  // namespace host
