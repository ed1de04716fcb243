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

namespace runner {

// A task-log line: its time-stamp flag and its text.
using LogLine = std::pair<int32_t, std::string>;
using WriteLine = std::function<void(int32_t time_stamp_flag, const std::string& text)>;

struct SourceToDelete {
  std::string remote_file;
  int64_t size = -1;             // the size its download went by, asked again before the deletion; -1: not asked
  bool say_sizes_agree = false;  // the deletion's first line says the sizes agree (a detailed log)
};

// How many commands go to the server together at most (as a comparison's MDTM questions do).
constexpr std::size_t kMostCommandsAhead = 64;

// The commands that go ahead together from position `first` of `count`: up to kMostCommandsAhead,
// ending before an empty command or one that cannot stand on a line (it goes on its own).
std::vector<std::string> CommandsAhead(std::size_t first, std::size_t count,
                                       const std::function<std::string(std::size_t)>& command);

// The command that asks the source's size before its deletion ("" when none is asked), and the
// deletion's: what goes ahead in a batch.
std::string SizeQuestion(const SourceToDelete& source);
std::string DeletionCommand(const SourceToDelete& source);

// A server file that another writer still fills (a log, another client's upload) may have grown
// since its download ended: deleting it would lose the bytes written since. True (the source stays,
// with its line) when its size now differs from the one its download went by. A server that does
// not tell the size keeps the deletion as it was.
bool SourceChangedOnServer(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                           const WriteLine& write);
void DeleteSource(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                  const WriteLine& write);

}  // namespace runner
