#pragma once
// WorkerTestAccess: the worker's private fields that tests and the queue benchmark set up or look
// at directly (a session made by hand, the run's start time, the restore attempts).
#include <memory>

#include "engine/runner/ThreadCBCB.h"

class WorkerTestAccess {
 public:
  static std::unique_ptr<TBaseTransport>& Transport(TzeFTPClientThread& worker) { return worker.transport; }
  static profiles::CustomFtpServer& Profile(TzeFTPClientThread& worker) { return *worker.profile; }
  static runner::RunVariables& Variables(TzeFTPClientThread& worker) { return worker.variable_values; }
  static void SetQueueLimit(TzeFTPClientThread& worker, size_t bytes) { worker.queue_limit_bytes = bytes; }
  static void SetRetryCount(TzeFTPClientThread& worker, int32_t count) { worker.retry_count = count; }
  static void SetRunStartedAt(TzeFTPClientThread& worker, platform::DateTime time) { worker.run_started_at = time; }
  static void SyncGroupsWhereDue(TzeFTPClientThread& worker) { worker.sync_groups_beside_transfers_ = false; }
  // The groups of this run see that much unwritten data on the system when they start.
  static void SeeUnwrittenBytes(TzeFTPClientThread& worker, int64_t bytes) {
    worker.pending_downloads_ = runner::PendingDownloads([bytes] { return bytes; });
  }
  static bool AbortRequested(const TzeFTPClientThread& worker) { return worker.abort_requested; }
};
