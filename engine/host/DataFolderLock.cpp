#include "engine/host/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/KernelNames.h"
#include "platform/LastError.h"

namespace host {
namespace {

std::string ProgramPath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The holder's own description: "<pid>\n<service|program>\n<program path>\n".
std::string HolderRecord(bool serviceMode) {
  return std::to_string(::getpid()) + "\n" + (serviceMode ? "service" : "program") + "\n" + ProgramPath() + "\n";
}

// What a refused engine says of the holder, from its record.
std::string DescribeHolder(int fd) {
  char buffer[4200];
  const ssize_t length = ::pread(fd, buffer, sizeof buffer - 1, 0);
  std::istringstream record(std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0));
  std::string pid, kind, program;
  std::getline(record, pid);
  std::getline(record, kind);
  std::getline(record, program);
  if (pid.empty()) return "a process that has not named itself yet";
  if (kind == "service") return "process " + pid + ", the Quillbeck service";
  return "process " + pid + (program.empty() ? std::string() : " (" + program + ")") + ", not the service";
}

}  // namespace

std::unique_ptr<DataFolderLock> DataFolderLock::Acquire(const std::string& folder, bool serviceMode,
                                                        std::string* refusal) {
  std::string error;
  if (!platform::CreateFolders(folder, serviceMode ? 0770 : 0700, &error)) {
    *refusal = "The engine does not start: its data folder " + folder + " cannot be made: " + error;
    return nullptr;
  }
  // The folder's own lock first: it holds whatever happens to the lock file's name.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    *refusal = "The engine does not start: it cannot open its data folder " + folder + ": " + platform::LastErrorText();
    return nullptr;
  }
  const std::optional<platform::ObjectAccess> shared = platform::SharedFolderAccess(folder);
  const std::string path = folder + kDataFolderLockName;
  // Neither a link nor a FIFO planted at the name is opened.
  const int fd = platform::OpenRegularFile(path, O_RDWR | O_CREAT, &error, shared ? shared->mode : 0600);
  if (fd < 0) {
    *refusal = "The engine does not start: it cannot lock its data folder: " + error;
    ::close(folder_fd);
    return nullptr;
  }
  if (::flock(folder_fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EWOULDBLOCK)
      *refusal = "Another Quillbeck engine runs on the data folder " + folder + ": " + DescribeHolder(fd) +
                 ". Two engines would both run every task; this one does not start.";
    else
      *refusal =
          "The engine does not start: it cannot lock its data folder " + folder + ": " + platform::ErrorText(code);
    ::close(fd);
    ::close(folder_fd);
    return nullptr;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open-file-description lock: it belongs to this descriptor and ends with it, or with the
  // process however it ends.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int code = errno;
    if (code == EAGAIN || code == EACCES)
      *refusal = "Another Quillbeck engine runs on the data folder " + folder + ": " + DescribeHolder(fd) +
                 ". Two engines would both run every task; this one does not start.";
    else
      *refusal = "The engine does not start: it cannot lock " + path + ": " + platform::ErrorText(code);
    ::close(fd);
    ::close(folder_fd);
    return nullptr;
  }
  // In a shared folder every member's engine must be able to take the lock after this one: the
  // file gets the shared mode whatever the creator's umask took from it.
  struct stat st {};
  if (shared && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd, shared->mode);
  // The record goes over the old one, and the file is cut back to it where the old one was
  // longer: a truncation to nothing waits for the write-back of the old record, which beside
  // another program writing gigabytes to the disk held the start for up to a second. A reader
  // takes the first three lines only, so the old tail of that moment tells nothing. A failed
  // write leaves only the description out: the lock holds all the same.
  const std::string record = HolderRecord(serviceMode);
  const auto length = static_cast<off_t>(record.size());
  if (::pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
    (void)!::ftruncate(fd, 0);
  else if (::fstat(fd, &st) == 0 && st.st_size > length)
    (void)!::ftruncate(fd, length);
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(folder_fd, fd));
}

DataFolderLock::~DataFolderLock() {
  ::close(fd_);
  ::close(folder_fd_);
}

}  // namespace host
