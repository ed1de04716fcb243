#include "desktop/main/LogFollower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"

namespace desktop {
namespace {

// How much one read takes in while catching up.
constexpr size_t kReadChunk = 1024 * 1024;

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

QString LineText(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The open followed file: where the next unread line starts and which file it is.
struct FollowedFile {
  int fd = -1;
  int64_t position = 0;
  ino_t inode = 0;
  dev_t device = 0;
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool Open(int folder, const std::string& name) {
    Close();
    // Only a regular file, never through a link at the name: a FIFO or a device planted there
    // would hold this thread (and the program's exit, which joins it) for good.
    fd = platform::OpenRegularFileAt(folder, name, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      Close();
      return false;
    }
    inode = st.st_ino;
    device = st.st_dev;
    position = 0;
    return true;
  }
  ~FollowedFile() { Close(); }
};

// The folder of a followed file, opened without following a link at its name (LOG/ is writable by
// the members of the service group, any of whom could put a link to another place in its stead),
// and the file's name in it. Closed when it goes.
struct FileFolder {
  int fd = -1;
  std::string name;
  explicit FileFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    name = path.substr(slash + 1);
    fd = platform::OpenFolderNoFollow(slash == 0 ? "/" : path.substr(0, slash));
  }
  ~FileFolder() {
    if (fd >= 0) ::close(fd);
  }
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;
  // The file's own state, never a link's target's.
  bool StatRegular(struct stat& st) const {
    return fd >= 0 && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  }
};

// Reads [from, to) of the file.
std::string ReadRange(int fd, int64_t from, int64_t to) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, from + static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// The complete lines of `bytes` (cut where too long) into `lines`; the bytes consumed. An
// unterminated rest is consumed only in whole pieces of the longest length.
size_t TakeLines(std::string_view bytes, QStringList& lines) {
  size_t consumed = 0;
  for (;;) {
    const size_t end = bytes.find('\n', consumed);
    if (end == std::string_view::npos) break;
    for (std::string_view piece : CutLongLine(bytes.substr(consumed, end - consumed))) lines.append(LineText(piece));
    consumed = end + 1;
  }
  std::string_view rest = bytes.substr(consumed);
  if (rest.size() > kLogLineMaxBytes) {
    auto pieces = CutLongLine(rest);
    pieces.pop_back();  // the last piece may still grow
    for (std::string_view piece : pieces) {
      lines.append(LineText(piece));
      consumed += piece.size();
    }
  }
  return consumed;
}

}  // namespace

std::vector<std::string_view> CutLongLine(std::string_view line, size_t maxBytes) {
  std::vector<std::string_view> pieces;
  while (line.size() > maxBytes) {
    size_t cut = maxBytes;
    // Back to the start of the character that the cut would split (at most 3 continuation bytes).
    size_t back = cut;
    while (back > 0 && back > maxBytes - 4 && IsContinuationByte(static_cast<unsigned char>(line[back]))) --back;
    if (back > 0 && !IsContinuationByte(static_cast<unsigned char>(line[back]))) cut = back;
    pieces.push_back(line.substr(0, cut));
    line.remove_prefix(cut);
  }
  pieces.push_back(line);
  return pieces;
}

TzeLogTailThread::TzeLogTailThread(std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent), pollInterval_(pollInterval) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TzeLogTailThread::~TzeLogTailThread() { StopThread(); }

uint64_t TzeLogTailThread::SetFileName(const QString& path) {
  std::lock_guard lock(mutex_);
  path_ = path.toStdString();
  ++generation_;
  wake_.notify_all();
  return generation_;
}

void TzeLogTailThread::Pause() { SetFileName(QString()); }

void TzeLogTailThread::StopThread() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

void TzeLogTailThread::Run(std::stop_token stop) {
  FollowedFile file;
  uint64_t generation = 0;
  std::string path;
  bool loaded = false;
  while (!stop.stop_requested()) {
    {
      std::lock_guard lock(mutex_);
      if (generation_ != generation) {
        generation = generation_;
        path = path_;
        file.Close();
        loaded = false;
      }
    }
    bool more = false;
    if (!path.empty()) {
      struct stat st {};
      const FileFolder folder(path);
      const bool exists = folder.StatRegular(st);
      if (!loaded) {
        // The tail as it is now, then following from the end of its last complete line.
        QStringList lines;
        if (exists && file.Open(folder.fd, folder.name)) {
          int64_t from = st.st_size > kLogTailBytes ? st.st_size - kLogTailBytes : 0;
          std::string bytes = ReadRange(file.fd, from, st.st_size);
          std::string_view view(bytes);
          size_t skipped = 0;
          if (from > 0) {  // the first line read is a part of a line: it is left out
            const size_t firstBreak = view.find('\n');
            skipped = firstBreak == std::string_view::npos ? view.size() : firstBreak + 1;
          } else if (view.substr(0, 3) == "\xEF\xBB\xBF") {
            skipped = 3;
          }
          view.remove_prefix(skipped);
          const size_t lastBreak = view.rfind('\n');
          const size_t complete = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
          TakeLines(view.substr(0, complete), lines);
          file.position = from + static_cast<int64_t>(skipped + complete);
        }
        loaded = true;
        emit Loaded(generation, lines);
      } else if (exists) {
        const bool replaced = file.fd < 0 || st.st_ino != file.inode || st.st_dev != file.device;
        if (replaced) {
          // Rotated (a new file under the name) or created since: read it from its start.
          if (file.Open(folder.fd, folder.name)) file.position = 0;
        } else if (st.st_size < file.position) {
          file.position = 0;  // truncated: what is there now is new
        }
        if (file.fd >= 0 && st.st_size > file.position) {
          const int64_t to = std::min<int64_t>(st.st_size, file.position + static_cast<int64_t>(kReadChunk));
          const std::string bytes = ReadRange(file.fd, file.position, to);
          QStringList lines;
          const size_t consumed = TakeLines(bytes, lines);
          file.position += static_cast<int64_t>(consumed);
          if (!lines.isEmpty()) emit LinesAppended(generation, lines);
          more = to < st.st_size && consumed > 0;
        }
      }
    }
    if (more) continue;
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, pollInterval_, [&] { return generation_ != generation; });
  }
}

}  // namespace desktop
