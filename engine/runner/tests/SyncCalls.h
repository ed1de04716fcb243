#pragma once
// SyncCalls: the test program's own fsync, fdatasync and syncfs, which the code under test calls in place of
// the C library's. Each call is recorded with the path of its descriptor, and an fsync of a chosen
// folder can be made to fail, as a failing disk fails it.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace synccalls {

struct Call {
  std::string function;  // "fsync", "fdatasync" or "syncfs"
  std::string path;      // what the descriptor names
};

// The calls made since the last Clear, in order.
std::vector<Call> Calls();
void Clear();
// From now on an fsync of `folder` fails with `error`; an empty folder ends that.
void FailFolderSync(const std::string& folder, int error);
// From now on a syncfs waits, as one beside a busy disk does, until `until` holds (asked every few
// milliseconds) or `longest` has passed; an empty `until` ends that. HeldSyncfsSawIt tells whether
// every held syncfs ended by `until`.
void HoldSyncfs(std::function<bool()> until, std::chrono::milliseconds longest);
bool HeldSyncfsSawIt();
// From now on the first syncfs waits until a later one has ended (or `longest` has passed), then
// runs `on_end` and fails with `error`, as one that found a write-back error on its file system
// (at once, without syncing anything).
// An error of 0 ends that. HeldSyncfsSawIt tells whether the first one waited for a later one.
void FailFirstSyncfsAfterALaterOne(int error, std::chrono::milliseconds longest, std::function<void()> on_end);

}  // namespace synccalls
