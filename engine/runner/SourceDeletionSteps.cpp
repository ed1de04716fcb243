#include "engine/runner/SourceDeletionSteps.h"

#include "net/Pingpong.h"

namespace runner {

std::vector<std::string> CommandsAhead(std::size_t first, std::size_t count,
                                       const std::function<std::string(std::size_t)>& command) {
  std::vector<std::string> commands;
  for (std::size_t j = first; j < count && commands.size() < kMostCommandsAhead; ++j) {
    std::string line = command(j);
    if (line.empty() || net::HasLineBreakOrNul(line)) break;
    commands.push_back(std::move(line));
  }
  return commands;
}

std::string SizeQuestion(const SourceToDelete& source) {
  return source.size >= 0 ? "SIZE " + source.remote_file : std::string();
}

std::string DeletionCommand(const SourceToDelete& source) { return "DELE " + source.remote_file; }

bool SourceChangedOnServer(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                           const WriteLine& write) {
  if (source.size < 0) return false;
  const int64_t now = server.FileSizeNow(source.remote_file);
  if (now < 0 || now == source.size) return false;
  write(time_stamp_flag, " [Error] Source file " + source.remote_file +
                             " not deleted: it changed on the server after its download.");
  return true;
}

void DeleteSource(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                  const WriteLine& write) {
  if (source.say_sizes_agree)
    write(time_stamp_flag, " Source and destination file sizes is identical. Deleting source file...");
  server.DeleteFile(source.remote_file);
}

}  // namespace runner
