#include "engine/runner/DeletionSession.h"

#include <algorithm>
#include <chrono>

namespace runner {

DeletionSession::DeletionSession(MakeTransport make, int32_t time_stamp_flag)
    : make_(std::move(make)), time_stamp_flag_(time_stamp_flag), thread_([this] { Run(); }) {}

DeletionSession::~DeletionSession() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    // A session still opening is cut off. Opening clears an abort given before it began, so the
    // abort is given again until it takes.
    while (!finished_) {
      if (!opened_ && server_) server_->Abort();
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  thread_.join();
}

void DeletionSession::Submit(std::vector<SourceToDelete> group) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(std::move(group));
  changed_.notify_all();
}

bool DeletionSession::Lost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

bool DeletionSession::Usable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !unusable_;
}

std::string DeletionSession::OpenFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_failure_;
}

std::optional<std::vector<DeletionSession::Outcome>> DeletionSession::TakeOldest(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!done_.empty()) {
      std::vector<Outcome> oldest = std::move(done_.front());
      done_.pop_front();
      return oldest;
    }
    if (unusable_ && !in_hand_ && !waiting_.empty()) {
      std::vector<Outcome> unsettled(waiting_.front().size());
      waiting_.pop_front();
      return unsettled;
    }
    if (!in_hand_ && waiting_.empty()) return std::nullopt;  // nothing was given
    if (!wait) return std::nullopt;
    if (!opened_ && !unusable_) {
      // Waiting for a session to open would cost more than it saves: the run's own session
      // deletes every group.
      unusable_ = true;
      if (server_) server_->Abort();
      continue;
    }
    changed_.wait(lock);
  }
}

void DeletionSession::Run() {
  std::vector<LogLine> session_lines;  // its opening and closing: not a file's
  lines_ = &session_lines;
  std::unique_ptr<TBaseTransport> server;
  try {
    server = make_();
  } catch (...) {
  }
  bool open = false;
  if (server) {
    server->on_log = [this](int32_t flag, const std::string& text) { lines_->push_back({flag, text}); };
    {
      std::lock_guard<std::mutex> lock(mutex_);
      server_ = server.get();
    }
    try {
      if (Usable()) server->Connect();
      open = server->connected;
    } catch (...) {
      open = false;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open || unusable_) {
    if (!unusable_) {
      open_failure_ = server && !server->last_failure.detail.empty() ? server->last_failure.detail : "no connection";
      unusable_ = true;
    }
  } else {
    opened_ = true;
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      // A group given and never taken is left alone: nobody would log its lines.
      if (stopping_ || unusable_) break;
      std::vector<SourceToDelete> group = std::move(waiting_.front());
      waiting_.pop_front();
      in_hand_ = true;
      lock.unlock();
      std::vector<Outcome> outcomes(group.size());
      Serve(*server, group, outcomes);
      lines_ = &session_lines;
      const bool lost = !server->connected;
      lock.lock();
      in_hand_ = false;
      done_.push_back(std::move(outcomes));
      if (lost) unusable_ = lost_ = true;
      changed_.notify_all();
    }
  }
  server_ = nullptr;
  lock.unlock();
  try {
    if (server && server->connected) server->Disconnect();
  } catch (...) {
  }
  server.reset();
  lock.lock();
  finished_ = true;
  changed_.notify_all();
}

// The group's sizes and times are asked, then the sources that kept theirs are deleted, each step's commands
// sent ahead in batches. A source is settled once its steps are over with the session still up;
// what a lost session leaves stays unsettled.
void DeletionSession::Serve(TBaseTransport& server, const std::vector<SourceToDelete>& group,
                            std::vector<Outcome>& outcomes) {
  const WriteLine& write = server.on_log;  // the steps' lines go with the server's: to the source in hand
  // Runs `step` for each source at `which`, the commands of the next ones sent ahead first; false
  // once the session is lost or a batch could not go.
  const auto in_batches = [&](const std::vector<std::size_t>& which,
                              const std::function<std::vector<std::string>(const SourceToDelete&)>& commands_of,
                              const std::function<void(std::size_t)>& step) {
    std::size_t batch_end = 0;
    for (std::size_t k = 0; k < which.size(); ++k) {
      lines_ = &outcomes[which[k]].lines;
      if (k >= batch_end) {
        const CommandBatch batch =
            CommandsAhead(k, which.size(), [&](std::size_t j) { return commands_of(group[which[j]]); });
        batch_end = k + std::max<std::size_t>(batch.sources, 1);
        if (batch.commands.size() > 1 && !server.SendCommandsAhead(batch.commands)) return false;
      }
      step(which[k]);
      if (!server.connected) return false;
    }
    return true;
  };
  std::vector<std::size_t> all(group.size()), unchanged;
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const bool asked = in_batches(all, SourceQuestions, [&](std::size_t i) {
    switch (AskSourceNow(server, group[i], time_stamp_flag_, write)) {
      case SourceNow::AsDownloaded: unchanged.push_back(i); break;
      case SourceNow::Changed:
        outcomes[i].settled = true;
        break;  // it stays, with its line
      // Unsettled: the run's own session asks again, and where the server still does not tell,
      // lists the source's folder.
      case SourceNow::NotTold: outcomes[i].lines.clear(); break;
    }
  });
  if (!asked) return;
  // A deletion whose answer a lost session took with it may or may not have been made: it stays
  // unsettled, and the run's own session asks its size again first.
  in_batches(unchanged, DeletionCommand, [&](std::size_t i) {
    DeleteSource(server, group[i], time_stamp_flag_, write);
    outcomes[i].settled = server.connected;
  });
}

}  // namespace runner
