/*
 * Builds the commands that check and delete a downloaded file's source, and judges the server's
 * answers. SourceQuestions and DeletionCommand only build text, which CommandsAhead can gather for
 * several sources. AskSourceNow compares what the server tells with what the download went by, and
 * DeleteSource deletes without checking again, so the question has to come first. Nothing is kept
 * between calls: session, source and log writer all come in as arguments.
 */
#include "engine/runner/SourceDeletionSteps.h"

#include "net/Pingpong.h"

namespace runner {

CommandBatch CommandsAhead(std::size_t first, std::size_t count,
                           const std::function<std::vector<std::string>(std::size_t)>& commands_of) {
  CommandBatch batch;
  for (std::size_t j = first; j < count && batch.sources < kMostCommandsAhead; ++j) {
    std::vector<std::string> lines = commands_of(j);
    if (lines.empty()) break;
    // Each line of a source is checked before the first is moved, so a batch never holds part of a
    // source's commands and `sources` stays in step with `commands`.
    for (const std::string& line : lines)
      if (line.empty() || net::HasLineBreakOrNul(line)) return batch;
    for (std::string& line : lines) batch.commands.push_back(std::move(line));
    ++batch.sources;
  }
  return batch;
}

std::vector<std::string> SourceQuestions(const SourceToDelete& source) {
  std::vector<std::string> questions;
  if (source.size >= 0) questions.push_back("SIZE " + source.remote_file);
  if (source.ask_time) questions.push_back("MDTM " + source.remote_file);
  return questions;
}

std::vector<std::string> DeletionCommand(const SourceToDelete& source) { return {"DELE " + source.remote_file}; }

namespace {

// Whether a time the server tells now can be the time the download was decided on.
bool TimeHolds(TBaseTransport& server, const SourceToDelete& source, const platform::DateTime& told) {
  if (source.time_as_told) return told == source.time;
  // An MDTM time against a listed one: each stands for the moments its zone allows.
  platform::DateTime earliest, latest;
  int32_t slack_minutes = 0;
  // With a slack of 30 minutes, a told time that converts to 12:00 local stands for 11:30 to
  // 12:30.
  if (const std::optional<platform::DateTime> local = server.MdtmTimeToLocal(told, &slack_minutes)) {
    earliest = local->AddMilliseconds(-slack_minutes * 60000LL);
    latest = local->AddMilliseconds(slack_minutes * 60000LL);
  } else {
    // The server's own clock, in a zone not known: any zone's, 14 hours either side of UTC.
    constexpr long long kZonesMs = 14LL * 3600 * 1000;
    earliest = told.AddMilliseconds(-kZonesMs).UtcToLocal();
    latest = told.AddMilliseconds(kZonesMs).UtcToLocal();
  }
  // Two ranges agree when they overlap, and touching ends count: 11:30 to 12:30 holds against a
  // listed 12:30 to 12:59, but not against 12:31 to 12:59.
  return !(latest < source.time || source.time_latest < earliest);
}

}  // namespace

SourceNow AskSourceNow(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                       const WriteLine& write) {
  const bool asks_size = source.size >= 0;
  if (!asks_size && !source.ask_time) return SourceNow::AsDownloaded;
  const TBaseTransport::FileNowAnswer now = server.FileNow(source.remote_file, source.ask_time);
  // A missing answer is no change here, but one proven difference is enough, even when the other
  // question got no answer.
  const bool changed = (asks_size && now.size >= 0 && now.size != source.size) ||
                       (source.ask_time && now.time && !TimeHolds(server, source, *now.time));
  // Only this outcome writes its own line; for NotTold the log line is left to the caller.
  if (changed) {
    SaySourceChanged(source, time_stamp_flag, write);
    return SourceNow::Changed;
  }
  const bool size_told = !asks_size || now.size >= 0;
  // A server that has no time for the file counts as having answered, so a matching size then
  // suffices.
  const bool time_told = !source.ask_time || now.time || now.time_unknown_to_server;
  return size_told && time_told ? SourceNow::AsDownloaded : SourceNow::NotTold;
}

void SaySourceChanged(const SourceToDelete& source, int32_t time_stamp_flag, const WriteLine& write) {
  write(time_stamp_flag,
        " [Error] Source file " + source.remote_file + " not deleted: it changed on the server after its download.");
}

void SaySourceNotTold(const SourceToDelete& source, int32_t time_stamp_flag, const WriteLine& write) {
  write(time_stamp_flag, " [Error] Source file " + source.remote_file +
                             " not deleted: the server did not tell its size or time, and no listing of its folder "
                             "showed it as it was downloaded.");
}

// A refusal is logged only while the session is still connected; a lost connection gets no line
// here.
void DeleteSource(TBaseTransport& server, const SourceToDelete& source, int32_t time_stamp_flag,
                  const WriteLine& write) {
  if (source.say_sizes_agree)
    write(time_stamp_flag, " Source and destination file sizes is identical. Deleting source file...");
  // A refusal leaves the source where it was: the log says so, as the next run will meet it again.
  if (!server.DeleteFile(source.remote_file) && server.connected)
    write(time_stamp_flag, " [Error] Source file " + source.remote_file +
                               " not deleted: the server refused it: " + server.GetLastReplyText());
}

}  // namespace runner
