#pragma once
// DeletionSession: a second session to the server, on a thread of its own, that deletes the
// sources of downloads put in place while the run's own session goes on transferring. An FTP server
// answers a session's commands one at a time, and deleting a small file costs it about as much as
// sending one: on the run's own session every group's deletions would hold up the transfers.
//
// Groups are served in the order they come. Each source gets the steps it gets on the run's own
// session (SourceDeletionSteps.h): its size and time asked again first, the commands of many
// sources sent ahead together. The lines of each source's steps are kept with it, for the task log.
// A source this session could not settle (it did not open, or was lost, or the server did not tell
// its size or time) comes back unsettled, and the run's own session takes it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/runner/SourceDeletionSteps.h"
#include "engine/transports/BaseTransport.h"

namespace runner {

class DeletionSession {
 public:
  struct Outcome {
    bool settled = false;        // false: the run's own session deletes this source
    std::vector<LogLine> lines;  // the lines of its steps on this session (settled only)
  };
  // Makes the session's transport, set up as the run's own, not connected. Runs on the session's
  // thread.
  using MakeTransport = std::function<std::unique_ptr<TBaseTransport>()>;

  DeletionSession(MakeTransport make, int32_t time_stamp_flag);
  // Waits for the group in hand, if any, and serves no other; a session still opening is cut off.
  ~DeletionSession();
  DeletionSession(const DeletionSession&) = delete;
  DeletionSession& operator=(const DeletionSession&) = delete;

  void Submit(std::vector<SourceToDelete> group);
  // The outcomes of the oldest group not yet taken, once this session is through with it; nullopt
  // while it is not. With `wait` it waits while the session works, but never for the session to
  // open: a session not open yet is given up, and every group comes back unsettled at once.
  std::optional<std::vector<Outcome>> TakeOldest(bool wait);
  // Whether more groups may be given (not failed, lost or given up).
  bool Usable() const;
  // Why the session could not be opened; empty while it is open, opening, or was given up.
  std::string OpenFailure() const;
  // Whether the session was lost after it opened.
  bool Lost() const;

 private:
  void Run();
  void Serve(TBaseTransport& server, const std::vector<SourceToDelete>& group, std::vector<Outcome>& outcomes);

  MakeTransport make_;
  const int32_t time_stamp_flag_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<SourceToDelete>> waiting_;
  std::deque<std::vector<Outcome>> done_;
  bool in_hand_ = false;   // a group is being served
  bool opened_ = false;    // connected and logged in
  bool unusable_ = false;  // did not open, was lost, or was given up: no group is served any more
  bool lost_ = false;
  bool stopping_ = false;
  bool finished_ = false;  // the thread is through
  std::string open_failure_;
  TBaseTransport* server_ = nullptr;       // while the thread holds one: for cutting off an opening
  std::vector<LogLine>* lines_ = nullptr;  // the session thread's own: where its lines go now
  std::thread thread_;
};

}  // namespace runner
