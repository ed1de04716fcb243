#pragma once
// TSFTPTransport: the transport for SFTP profiles (protocol_type 3), on net::SshSession and
// net::SftpClient. Trusted host keys live in data_folder + "tkstorage.dat" as OpenSSH known_hosts
// lines bound to host and port; the engine refuses unknown keys, an interactive owner may add them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/transports/BaseTransport.h"
#include "net/Outcome.h"
#include "net/SftpClient.h"
#include "net/SshSession.h"
#include "platform/DateTime.h"

class TSFTPTransport : public TBaseTransport {
 public:
  // Asked whether to trust an unknown host key; without it nothing is asked.
  using TAskUserEvent = TTransportAskUserEvent;

  explicit TSFTPTransport(bool interactive);
  ~TSFTPTransport() override;

  TAskUserEvent on_ask_user;

  void SetTransferType(bool binary) override;
  void ApplyServerSettings(CustomFtpServer* profile) override;
  void SetAutoAdjustCiphers(bool value) override;
  void SetUseWellKnownAlgorithms(bool value) override;
  bool Connect() override;
  bool Reconnect() override;
  int32_t SendCommand(std::string command) override;
  std::string GetCurrentDir() override;
  int32_t Rename(std::string old_name, std::string new_name) override;
  int32_t ReplaceFile(std::string old_name, std::string new_name) override;
  int32_t RenameOntoFreeName(std::string old_name, std::string new_name) override;
  WriteAnswer MayWriteFile(std::string remote_path) override;
  int32_t GetLastReplyCode() override;
  int32_t ForceDirectories(std::string start_folder, std::string remote_file_path) override;
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override;
  int32_t UploadFile(std::string local_path, std::string remote_path, bool resume, int64_t start_offset) override;
  bool DeleteFile(std::string remote_path) override;
  int64_t FileSizeNow(std::string remote_path) override;
  FileNowAnswer FileNow(std::string remote_path, bool with_time) override;
  bool IsResumeSupported() override;
  bool RemoveDir(std::string remote_folder) override;
  void Disconnect() override;
  int32_t ChangeDirectory(std::string remote_folder) override;
  bool ListDirectory(std::string folder, std::string list_command, bool use_mlsd) override;
  // The failure text of the last DeleteFile or ChangeMode that failed (until the next operation of
  // the two or the next session); else the text of the last session failure.
  std::string GetLastReplyText() override;
  void Abort() override;
  bool MakeDir(std::string remote_folder) override;
  void LogRawListing() override;
  bool ChangeMode(std::string remote_path, int32_t mode) override;
  std::string GetRemoteHash(std::string remote_path, std::string command) override;
  void AbortTransfer() override;

  // What the session runs with; for tests and the desktop's terminal window.
  const net::SshSettings& ssh_settings() const { return settings_; }
  bool auto_adjust_ciphers() const { return auto_adjust_ciphers_; }
  bool ascii_mode() const { return ascii_mode_; }

 private:
  void OpenSession();
  void LoadPrivateKey();
  bool AcceptHostKey(const net::SshHostKey& key, net::SshHostKeyStatus status);
  void ApplyWellKnownAlgorithms();
  void AddSessionError(const std::string& line);
  // The session broke under an operation: log it like the client's error event.
  void ReportSessionError(const std::string& text);
  // After a failed operation: reports the session's loss when the failure took the session down.
  void NoteSessionLoss(const net::Failure& failure);
  bool SessionLost() const { return !ssh_.IsConnected() || !sftp_.is_open(); }
  // The change-folder step shared by ChangeDirectory and ForceDirectories.
  int32_t ChangeFolderStep(const std::string& path);
  bool CreateFolderStep(const std::string& path);
  // Remote paths not starting with "/" are taken inside current_dir.
  std::string Resolve(const std::string& path) const;
  // Rename and ReplaceFile: `replace` renames over an existing new_name.
  int32_t RenameFile(const std::string& old_name, const std::string& new_name, bool replace);
  net::SftpClient::Progress ProgressHandler();

  // Own fields, as the transport keeps them.
  std::string host_name;
  std::string current_dir;
  std::atomic<bool> abort_flag{false};
  std::string private_key_file;
  std::string private_key_passphrase;
  std::string session_error_text;
  std::string last_reply_text_;
  platform::DateTime created_at;
  bool interactive;

  net::SshSession ssh_;
  net::SftpClient sftp_{ssh_};
  net::SshPrivateKey private_key_;
  net::SshSettings settings_;
  int auth_order_ = 0;
  uint16_t sftp_versions_ = 8;
  bool well_known_allowed_ = false;  // the profile itself asked for the well-known set
  bool auto_adjust_ciphers_ = true;
  bool terrapin_ = false;
  // The profile's own algorithm lists ("" = libssh's default), set once by ApplyServerSettings.
  struct AlgorithmLists {
    std::string ciphers, key_exchange, macs, host_key_types;
  };
  AlgorithmLists own_algorithms_;
  bool ascii_mode_ = false;
  int socket_timeout_seconds_ = 60;
};
