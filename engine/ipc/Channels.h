#pragma once
// The two channels between the engine and the desktop program: the names of their kernel objects,
// the command codes, the notification kinds and the layout of the 40-byte record both use.
//
// Command channel (desktop program -> engine): mutex "QUILLBECK_GLOBAL_MUTEX_CORE", manual-reset
// events "QUILLBECK_IPC_MESSAGE_POST_TO_CORE" and "..._DONE_TO_CORE" (all "Global\"), record
// "QUILLBECK_SHARE_SERVER_TO_CLIENT" ("Global\" in service mode, else "Local\").
// Notification channel (engine -> desktop program): mutex "QUILLBECK_GLOBAL_MUTEX", events
// "QUILLBECK_IPC_MESSAGE_POST" and "..._DONE" ("Global\"), record "QUILLBECK_SHARE_CLIENT_TO_SERVER"
// (namespace as above).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ipc {

enum EngineCommand : int32_t {
  ecNone = 0,  // what the engine leaves in a handled record
  ecAddTask = 12,
  ecReloadTask = 14,
  ecSelectTask = 15,
  ecDeleteTask = 16,
  ecSetTaskIndex = 17,
  ecRunTaskNow = 18,
  ecSwapTasks = 19,
  ecSetTaskState = 20,
  ecTerminateEngine = 21,
  ecAbortTask = 22,
  ecSetGuiAttached = 23,
  ecReloadLanguages = 24,
  ecQueryTaskState = 25,
  ecReloadTuneSettings = 26,
};

enum NotifyKind : int32_t {
  nkTaskState = 0,    // task index, TaskState
  nkTaskSummary = 1,  // task index, rule number, files processed, files transferred
  nkClearLog = 3,     // (the selected task started a run)
  nkProgress = 7,     // task index, percent or -1
  nkEngineStopped = 27,
  nkTaskSchedule = 28,        // task index, the ScheduleKind the task now runs on
  nkSettingsUnreadable = 29,  // (settings.xml could not be read; the engine keeps its settings)
};

inline constexpr const char* kCommandMutexName = "QUILLBECK_GLOBAL_MUTEX_CORE";
inline constexpr const char* kCommandPostName = "QUILLBECK_IPC_MESSAGE_POST_TO_CORE";
inline constexpr const char* kCommandDoneName = "QUILLBECK_IPC_MESSAGE_DONE_TO_CORE";
inline constexpr const char* kCommandBlockName = "QUILLBECK_SHARE_SERVER_TO_CLIENT";

inline constexpr const char* kNotifyMutexName = "QUILLBECK_GLOBAL_MUTEX";
inline constexpr const char* kNotifyPostName = "QUILLBECK_IPC_MESSAGE_POST";
inline constexpr const char* kNotifyDoneName = "QUILLBECK_IPC_MESSAGE_DONE";
inline constexpr const char* kNotifyBlockName = "QUILLBECK_SHARE_CLIENT_TO_SERVER";

// Presence marker of an engine hosted by the service launcher: the records then live in "Global\".
inline constexpr const char* kServiceMutexName = "QUILLBECK_SERVICE_MUTEX";

// Record layout: 32-bit little-endian signed values.
inline constexpr size_t kRecordSize = 40;
inline constexpr size_t kCodeOffset = 0;                   // command code, or notification kind
inline constexpr size_t kValueOffset[4] = {4, 8, 12, 16};  // first argument ... fourth value
// Command channel only, in bytes the documented fields leave unused: the sender's sequence
// number of the request in the record, and the engine's echo of the request it answered.
inline constexpr size_t kRequestSequenceOffset = 32;
inline constexpr size_t kAnswerSequenceOffset = 36;
// Command channel only: the task a command on a row is meant for (TaskTag of its log file name), so
// that an engine whose row now holds another task refuses it; 0 names none (older senders).
inline constexpr size_t kTaskTagOffset = kValueOffset[2];
inline constexpr int32_t kNoTaskTag = 0;
// The answer (second argument) of a command refused because its row no longer holds the task it
// names. No task state and no row index has this value.
inline constexpr int32_t kTaskNotAtRow = -2;

// The tag that names a task in a command: a hash of its log file name, never kNoTaskTag.
int32_t TaskTag(std::string_view logFileName);

// "Global\" + name or "Local\" + name.
std::string ObjectName(bool global, std::string_view name);

// Whether the engine runs in the service launcher now (its marker is held): the records are then
// in the "Global\" namespace.
bool ServiceEngineRuns();

}  // namespace ipc
