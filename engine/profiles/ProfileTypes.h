#pragma once
// Codes stored in the int32 fields of a task profile and on the notification channel.
#include <cstdint>

namespace profiles {

// protocol_type. Code 3 selects the SFTP transport, every other code the FTP transport.
enum ProtocolType : int32_t {
  ptFtp = 0,
  ptFtpsExplicit = 1,
  ptFtpsImplicit = 2,
  ptSftp = 3,
};

// Whether a protocol_type selects the SFTP transport (and with it SSH's rules: no FTP commands, no
// MDTM, key or password log-in).
constexpr bool IsSftp(int32_t protocol) { return protocol == ptSftp; }

// The port the task editor proposes for a protocol: 21, 21, 990, 22.
constexpr int32_t DefaultPort(int32_t protocol) {
  switch (protocol) {
    case ptFtpsImplicit: return 990;
    case ptSftp: return 22;
    default: return 21;
  }
}

// scheduler_type_new. Codes 0, 1 and 2 share the time-window wait.
enum ScheduleKind : int32_t {
  skRepetitive = 0,
  skOnceADay = 1,
  skDaily = 2,
  skCrontab = 3,
  skWatchFolder = 4,
  skManual = 5,
};

// rule_mode. Code 1 is not used.
enum RuleMode : int32_t {
  rmDownload = 0,
  rmUpload = 2,
  rmSynchronize = 3,
};

// SynchronizationType of a synchronise rule.
enum SyncType : int32_t {
  stMirrorBoth = 0,
  stMirrorLocal = 1,   // the remote side is made like the local side
  stMirrorRemote = 2,  // the local side is made like the remote side
};

// smart_transfer_type.
enum CompareMode : int32_t {
  cmOff = 0,
  cmTimestamp = 1,
  cmSize = 2,
  cmMd5 = 3,
};

// dest_file_exists.
enum DestExistsAction : int32_t {
  deOverwrite = 0,
  deBackup = 1,  // the old file gets a date-stamped ".bak" name
  deAppend = 2,
};

// is_send_email_new. 5 and 6 exist only in the editor's list; the engine sends no mail for them.
enum EmailCondition : int32_t {
  emNever = 0,
  emOnSuccess = 1,
  emOnFailure = 2,
  emOnBoth = 3,
  emAfterAll = 4,
  emSourceMissing = 5,
  emSourceUnavailable = 6,
};

// server_status, and the state value of the notification channel.
enum TaskState : int32_t {
  tsOnline = 0,
  tsOffline = 1,
  tsPaused = 2,
  tsDownloading = 3,
  tsUploading = 4,
  tsPreparingQueue = 5,
  tsComparing = 6,
  tsRunWhilePaused = 7,  // shown as "Paused"
  tsProcessing = 8,
  tsStopRequest = 9,  // a command value only, never stored as a state
  tsConnecting = 10,
  tsWaiting = 11,
  tsSuccess = 12,
  tsFailed = 13,
};

}  // namespace profiles
