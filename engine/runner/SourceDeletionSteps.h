#pragma once
// The steps that delete a downloaded file's source on the server, the same on the run's own session
// (WorkerFileOps.cpp) and on a DeletionSession: the same checks, commands and lines on either.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/transports/BaseTransport.h"
#include "platform/DateTime.h"

namespace runner {

// A task-log line: its time-stamp flag and its text.
using LogLine = std::pair<int32_t, std::string>;
using WriteLine = std::function<void(int32_t time_stamp_flag, const std::string& text)>;

struct SourceToDelete {
  std::string remote_file;
  int64_t size = -1;             // the size its download went by, asked again before the deletion; -1: not asked
  bool say_sizes_agree = false;  // the deletion's first line says the sizes agree (a detailed log)
  // The server's time for the file as its download was decided on, asked again with the size
  // (FTP: MDTM; SFTP: the same stat). With `time_as_told` it is in the terms the server tells it
  // again (an MDTM reply's digits, an SFTP stat's time) and must come back the same; else it is a
  // listed time, which stands for any moment from `time` to `time_latest` (local time).
  bool ask_time = false;
  bool time_as_told = false;
  platform::DateTime time, time_latest;
};

// How many sources' commands go to the server together at most (as a comparison's MDTM questions do).
constexpr std::size_t kMostCommandsAhead = 64;

// The commands that go ahead together for the sources from position `first` of `count`, each
// source's (`commands_of`) all together: those of up to kMostCommandsAhead sources, ending before a
// source with none or with one that cannot stand on a line (it goes on its own).
struct CommandBatch {
  std::vector<std::string> commands;
  std::size_t sources = 0;  // how many sources' commands they are
};
CommandBatch CommandsAhead(std::size_t first, std::size_t count,
                           const std::function<std::vector<std::string>(std::size_t)>& commands_of);

// The commands that ask the source's size and time before its deletion (none where nothing is
// asked), and the deletion's: what goes ahead in a batch.
std::vector<std::string> SourceQuestions(const SourceToDelete& source);
std::vector<std::string> DeletionCommand(const SourceToDelete& source);

// What the server tells of a source just before its deletion.
enum class SourceNow {
  AsDownloaded,  // its size and time are those its download went by (or nothing was to be asked)
  Changed,       // another size or time: another writer changed it since; it stays, with its line
  NotTold,       // the server did not tell its size, or its time where it keeps one
};
// A server file that another writer still fills (a log, another client's upload) may have grown
// or been written again since its download: deleting it would lose what was written since. Only
// the server's answer tells it is the same file; no answer is no evidence.
SourceNow AskSourceNow(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                       const WriteLine& write);
// The lines of a source kept because it changed, or because neither the server nor a listing of
// its folder told that it did not.
void SaySourceChanged(const SourceToDelete& source, int32_t time_stamp_flag, const WriteLine& write);
void SaySourceNotTold(const SourceToDelete& source, int32_t time_stamp_flag, const WriteLine& write);
void DeleteSource(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                  const WriteLine& write);

}  // namespace runner
