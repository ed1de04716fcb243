#include "engine/transports/SFTPTransport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/transports/SshProfileSettings.h"
#include "engine/transports/TransportFailure.h"
#include "net/Outcome.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

// SFTP version 3, which OpenSSH and libssh speak, has fewer status codes than the later versions
// the transport's results were first defined on. The results map them thus:
//   v3 NO_SUCH_FILE (2)       stands for "no such file" (2) and "no such path" (10):
//                             DownloadFile 550 (kSourceGone), a quiet refusal (0) in ChangeDirectory.
//   v3 PERMISSION_DENIED (3)  stands for "write protected" (12) and "lock conflict" (17), which
//                             v3 servers report as a refusal: Rename 401, UploadFile 550.
//   every other status        Rename 501, UploadFile -1, DownloadFile 551.
namespace {

using net::sftp_status::kNoSuchFile;
using net::sftp_status::kPermissionDenied;

constexpr const char* kTrustedKeysFile = "tkstorage.dat";

// The well-known set, for profiles that ask for it; libssh lacks hmac-sha1-96 and the vendor
// name of HMAC-SHA-256, so those two are left out.
constexpr const char* kWellKnownCiphers = "aes128-cbc,aes128-ctr,aes128-gcm@openssh.com,3des-cbc";
constexpr const char* kWellKnownKex =
    "diffie-hellman-group-exchange-sha1,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1";
constexpr const char* kWellKnownMacs = "hmac-sha1,hmac-md5";
constexpr const char* kWellKnownHostKeys = "ssh-rsa";

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A name inside a remote folder.
std::string JoinRemote(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string PermissionText(const net::SftpEntry& e) {
  std::string text;
  if (e.type == net::SftpFileType::Directory)
    text = "d";
  else if (e.type == net::SftpFileType::Symlink)
    text = "l";
  else if (e.type == net::SftpFileType::File)
    text = "-";
  static const char letters[] = "rwx";
  for (int bit = 8; bit >= 0; --bit) text += (e.permissions & (1u << bit)) ? letters[(8 - bit) % 3] : '-';
  return text;
}

// An entry's kind as the listing holds it: a link takes its target's kind.
void SetKind(TransportListingItem& item, net::SftpFileType type) {
  item.is_dir = type == net::SftpFileType::Directory;
  item.kind_unknown = type != net::SftpFileType::Directory && type != net::SftpFileType::File;
  item.special = type == net::SftpFileType::Special || type == net::SftpFileType::Socket ||
                 type == net::SftpFileType::CharDevice || type == net::SftpFileType::BlockDevice ||
                 type == net::SftpFileType::Fifo;
}

// The listing's entry for e; a link is of unknown kind until its target is known.
TransportListingItem ListingItem(const net::SftpEntry& e) {
  TransportListingItem item;
  item.name = e.name;
  item.is_link = e.type == net::SftpFileType::Symlink;
  SetKind(item, e.type);
  item.size = static_cast<int64_t>(e.size);
  // SFTP times are exact (seconds since 1970, UTC); they are shown as they are, in local time.
  item.time = platform::DateTime::FromTimeT(static_cast<time_t>(e.mtime));
  item.permissions = PermissionText(e);
  return item;
}

}  // namespace

TSFTPTransport::TSFTPTransport(bool interactive_owner)
    : created_at(platform::DateTime::FromSystemTime(std::chrono::system_clock::now())), interactive(interactive_owner) {
  last_percent = 0;
  percent = 0;
  settings_.timeout_seconds = 40;  // until the profile's value replaces it
  sftp_.SetAbortFlag(&abort_flag);
}

TSFTPTransport::~TSFTPTransport() = default;

void TSFTPTransport::AddSessionError(const std::string& line) { session_error_text += line + "\n"; }

void TSFTPTransport::NoteSessionLoss(const net::Failure& failure) {
  if (SessionLost()) ReportSessionError(failure.message);
}

void TSFTPTransport::ReportSessionError(const std::string& text) {
  const std::string line = " [Error] Error code=" + std::to_string(net::sftp_status::kConnectionLost) + " " + text;
  Log(line);
  AddSessionError(line);
  transfer_broken = true;
  connected = false;
}

// ---- Settings -----------------------------------------------------------------------------

void TSFTPTransport::ApplyServerSettings(CustomFtpServer* profile) {
  if (profile == nullptr) return;
  const CustomFtpServer& p = *profile;
  profiles::SplitUrl(p.server_ip, host_name, current_dir);
  detailed_log = p.detailed_log;
  disable_utf8 = p.disable_utf8;
  // File names travel as UTF-8 always (OpenSSH passes the bytes through): no code-page
  // conversion whatever the FTP-side disable_utf8 says.
  settings_ = SshSettingsFromProfile(p);
  private_key_file = p.sftp_privat_key_file;
  private_key_passphrase = p.sftp_privat_key_passphrase;
  auth_order_ = p.sftp_ssh_auth_order & 0xff;
  // The keep-alive interval is in seconds (TCP keep-alive on the session's socket).
  settings_.keepalive_seconds = p.send_keepalive ? p.send_keepalive_interval : 0;
  socket_timeout_seconds_ = p.socket_timeout > 0 ? p.socket_timeout : 60;
  settings_.timeout_seconds = socket_timeout_seconds_;
  if (p.transfer_type == 1 || p.transfer_type == 0)
    ascii_mode_ = false;
  else if (p.transfer_type == 2)
    ascii_mode_ = true;
  sftp_versions_ = p.sftp_versions_new;
  terrapin_ = p.sftp_mitigating_terrapin_attack;
  // Several requests in flight when the profile lets the client adjust its transfer block: 2 MiB,
  // as much as OpenSSH's sftp keeps in flight, which holds its pace on links with a long round trip
  // (an upload keeps a little less, inside the server's channel window: see SftpClient).
  if (p.sftp_auto_adjust_transfer_block)
    sftp_.SetPipeline(32, 64 * 1024);
  else
    sftp_.SetPipeline(1, 32 * 1024);
  auto_adjust_ciphers_ = p.sftp_auto_adjust_ciphers;
  well_known_allowed_ = p.sftp_use_well_known_algorithms;
  // What every later attempt goes back to: the profile's own lists, with their counter-measures.
  own_algorithms_ = {settings_.ciphers, settings_.key_exchange, settings_.macs, settings_.host_key_types};
  if (well_known_allowed_) ApplyWellKnownAlgorithms();
}

void TSFTPTransport::SetAutoAdjustCiphers(bool value) { auto_adjust_ciphers_ = value; }

void TSFTPTransport::ApplyWellKnownAlgorithms() {
  auto_adjust_ciphers_ = false;
  Log(" Set up well-known algorithms...");
  settings_.ciphers = kWellKnownCiphers;
  Log(" Encryption algorithms: AES128, AES128_CTR, AES128_GCM_OPENSSH, 3DES");
  settings_.key_exchange = kWellKnownKex;
  Log(" Key Exchange algorithms: DH_GROUP_EXCHANGE, DH_GROUP_14, DH_GROUP");
  settings_.macs = kWellKnownMacs;
  Log(" MAC algorithms: HMAC_SHA1, HMAC_MD5");
  settings_.host_key_types = kWellKnownHostKeys;
  Log(" Public key algorithms: RSA");
}

void TSFTPTransport::SetUseWellKnownAlgorithms(bool value) {
  if (value) {
    // The connection retries call this by themselves: the older, weaker set is used only when
    // the profile itself asks for it, never as a fallback an attacker could force.
    if (well_known_allowed_)
      ApplyWellKnownAlgorithms();
    else
      Log(" Well-known algorithms not set up: the profile keeps its own algorithm lists");
    return;
  }
  // Back to the profile's own lists (libssh's defaults less what the profile leaves out), never
  // to lists that bring back what the first attempt left out.
  Log(" Restore default algorithms...");
  settings_.ciphers = own_algorithms_.ciphers;
  settings_.key_exchange = own_algorithms_.key_exchange;
  settings_.macs = own_algorithms_.macs;
  settings_.host_key_types = own_algorithms_.host_key_types;
}

void TSFTPTransport::SetTransferType(bool binary) {
  // SFTP version 3 has no text mode: files travel byte for byte either way.
  ascii_mode_ = !binary;
}

// ---- Session ------------------------------------------------------------------------------

void TSFTPTransport::LoadPrivateKey() {
  settings_.private_key = nullptr;
  std::error_code ec;
  const bool exists = !private_key_file.empty() && std::filesystem::exists(private_key_file, ec);
  if (!exists || auth_order_ == 2) {
    if (!private_key_file.empty() && !exists) Log(" [Error] Private key not exists!");
    return;
  }
  Log(" Loading private key " + private_key_file + " ...");
  std::string error_line;
  switch (private_key_.Load(private_key_file, private_key_passphrase)) {
    case net::SshKeyLoadError::None: break;
    case net::SshKeyLoadError::NotFound:
    case net::SshKeyLoadError::ReadFailed: error_line = " [Error] Private key - error of reading from file"; break;
    case net::SshKeyLoadError::WrongPassphrase:
      error_line = " [Error] Private key - wrong password for private key";
      break;
    case net::SshKeyLoadError::Unsupported: error_line = " [Error] Private key - algorithm is unsupported"; break;
    case net::SshKeyLoadError::Invalid: error_line = " [Error] Private key - private key is invalid"; break;
  }
  if (!error_line.empty()) {
    Log(error_line);
    AddSessionError(error_line);
    if (error_line.find("unsupported") != std::string::npos || error_line.find("invalid") != std::string::npos) {
      // Converting the key to OpenSSH's own format usually helps here.
      for (const char* line : {" \n", " ***************************************************************",
                               " **     IF YOU USE PRIVAT KEY - TRY TO CONVERT to openssh     **",
                               " **   format: ssh-keygen -p -f KEYFILE converts it in place   **",
                               " ***************************************************************", " \n"})
        Log(line);
    }
    return;
  }
  Log(" [Info] Privat key subject: " + private_key_.Type());
  Log(" [Info] Privat key fingerprint MD5: " + private_key_.Md5Hex());
  Log(" [Info] Privat key fingerprint SHA1: " + private_key_.Sha1Hex());
  Log(" [Info] Privat key comment: " + private_key_.comment());
  Log(" [Info] Key is privat");
  Log(" [Info] Key is public");
  Log(" Private key " + private_key_file + " loaded");
  settings_.private_key = &private_key_;
}

bool TSFTPTransport::AcceptHostKey(const net::SshHostKey& key, net::SshHostKeyStatus status) {
  const std::string store = data_folder + kTrustedKeysFile;
  if (status == net::SshHostKeyStatus::Changed || status == net::SshHostKeyStatus::OtherType) {
    // Never asked and never accepted: either someone sits in the middle or the server was
    // re-keyed, and only the user can tell which.
    Log(" [Error] WARNING: THE HOST KEY OF " + host_name + ":" + std::to_string(settings_.port) + " HAS CHANGED!");
    Log(" [Error] Someone may be intercepting this connection, or the server's key was replaced.");
    Log(" [Error] The server now offers a " + key.type + " key with fingerprint " + key.sha256);
    Log(" [Error] The connection is refused. If the change is known to be genuine, remove the old key of");
    Log(" [Error] this host from " + store + " and add the new one through the explorer.");
    return false;
  }
  if (status == net::SshHostKeyStatus::Error) {
    Log(" [Error] Error of reading from file " + store);
    return false;
  }
  if (interactive && on_ask_user) {
    const std::string question = "The authenticity of host " + host_name +
                                 " cannot be established\nbecause the key is not found in the trusted keys list.\n\n"
                                 "The fingerprint of the key is " +
                                 key.sha256 + "\n\nDo you wish add this key to trusted keys list?";
    if (!on_ask_user("Quillbeck Professional", question, "Warning")) return false;
    std::string error;
    if (!net::AppendKnownHostsLine(store, key.known_hosts_line, error))
      Log(" [Error] Unable to save the trusted keys: " + error);
    Log("Server key subject [" + key.type + "] received");
    Log("Server key (MD5) [" + key.md5_hex + "] received");
    Log("Server key (SHA1) [" + key.sha1_hex + "] received");
    Log("Server key (SHA256) [" + key.sha256 + "] received");
    return true;
  }
  Log(" [Error] The authenticity of host " + host_name + " cannot be established!");
  Log(" [Error] The fingerprint of the key is " + key.md5_hex);
  Log(" [Error] The SHA-256 fingerprint of the key is " + key.sha256);
  for (const char* line :
       {" \n", " ***************************************************",
        " ****** TO ADD THIS KEY TO TRUSTED KEYS LIST *******", " *** OPEN SITE USING BUILD-IN EXPOLORER (Ctrl+B) ***",
        " ***************************************************", " \n"})
    Log(line);
  return false;
}

void TSFTPTransport::OpenSession() {
  Log(" Connecting to " + host_name);
  // Emptied first, so that a key-file error below stays in the text the owner reads.
  session_error_text.clear();
  last_reply_text_.clear();
  LoadPrivateKey();
  const std::string store = data_folder + kTrustedKeysFile;
  settings_.known_hosts_file = store;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(store, ec))) {
    Log(" Loading trusted public keys from " + store);
    const int fd = platform::OpenRegularFile(store, O_RDONLY);
    if (fd < 0)
      Log(" [Error] Error of reading from file");
    else
      ::close(fd);
  }
  std::string versions = " SFTP Versions used: ";
  for (int n = 0; n <= 6; ++n)
    if (sftp_versions_ & (1u << n)) versions += "SFTP_" + std::to_string(n) + "; ";
  Log(versions);

  net::SshEvents events;
  events.auth_failed = [this](net::SshAuthMethod method, const std::string& comment) {
    const std::string line =
        std::string(" [Error] Authentication type [") + net::SshAuthTypeLogName(method) + "] failed. " + comment;
    Log(line);
    AddSessionError(line);
    connected = false;
  };
  events.auth_succeeded = [this] { Log(" => Authentication succeeded"); };
  // The banner is the server's text, often of several lines: each is logged as a line from the
  // server, so that none passes for a line of the log's own.
  events.banner = [this](const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Log(" => " + std::string(line));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  };
  events.host_key = [this](const net::SshHostKey& key, net::SshHostKeyStatus status) {
    return AcceptHostKey(key, status);
  };
  sftp_.Close();
  // Why the session could not be opened; empty when it is open. A throw comes from the SFTP
  // subsystem or from the owner's question to the user.
  auto result = net::SshConnectResult::HandshakeFailed;
  const net::Outcome<std::string> opened = net::Attempt([&]() -> std::string {
    if (!ValidPort(settings_.port)) return "Port " + std::to_string(settings_.port) + " is not a valid port number";
    result = ssh_.Connect(settings_, events);
    if (result != net::SshConnectResult::Ok) return ssh_.last_error();
    sftp_.Open();
    return {};
  });
  const std::string failure = opened ? *opened : opened.failure().message;
  if (failure.empty()) {
    Log(" <= Sftp connection established");
    connected = true;
    return;
  }
  const TransportFailureKind kind = result == net::SshConnectResult::AuthFailed ? TransportFailureKind::kLoginRefused
                                    : result == net::SshConnectResult::SocketFailed ? TransportFailureKind::kUnreachable
                                                                                    : TransportFailureKind::kOther;
  last_failure = {kind, platform::EscapeControlCharacters(failure)};
  const std::string line = " [Error] Sftp connection failed with message [" + failure + "]";
  Log(line);
  AddSessionError(line);
  sftp_.Close();
  ssh_.Disconnect();
  connected = false;
}

bool TSFTPTransport::Connect() {
  if (ssh_.IsConnected() && sftp_.is_open()) return connected;
  OpenSession();
  if (!connected) return false;
  Log(" [Info] Server: " + ssh_.ServerSoftware());
  const int version = sftp_.ServerVersion();
  if (version >= 0 && version <= 6) Log(" [Info] Version: SFTP " + std::to_string(version));
  Log(" [Info] PublicKey algorithm: " + ssh_.HostKeyType());
  Log(" [Info] Kex algorithm: " + ssh_.KeyExchange());
  Log(" [Info] Block algorithm: " + ssh_.CipherIn());
  if (settings_.compression) {
    Log(" [Info] Compression algorithm: ZLIB");
    Log(" [Info] Compression level: " + std::to_string(settings_.compression_level));
  }
  Log(" [Info] MAC algorithm: " + ssh_.MacIn());

  // The starting folder. One that does not exist fails the connection: working on in the login
  // folder would let the rules act on the wrong files.
  const std::string start = Trim(current_dir);
  if (!start.empty()) Log(" <= Change directory to " + current_dir);
  const net::Outcome<std::string> real = net::Attempt([&] {
    std::string path = sftp_.RealPath(start.empty() ? "." : start);
    if (!start.empty()) sftp_.OpenDirectory(path);
    return path;
  });
  if (!real) {
    last_failure = transports::FileFailure(real.failure());
    const std::string line = " [Error] Unable to change directory. " + real.failure().message;
    Log(line);
    AddSessionError(line);
    sftp_.Close();
    ssh_.Disconnect();
    connected = false;
    return false;
  }
  current_dir = *real;
  Log(" => Current directory is " + current_dir);
  return connected;
}

bool TSFTPTransport::Reconnect() {
  // The session itself decides: a flag left set over a dead session must not pass for one.
  if (!connected || SessionLost()) OpenSession();
  return connected;
}

void TSFTPTransport::Disconnect() {
  const bool was_open = ssh_.IsConnected();
  sftp_.Close();
  ssh_.Disconnect();
  if (was_open) Log(" => Sftp connection closed");
  connected = false;
}

// ---- Commands and folders -----------------------------------------------------------------

int32_t TSFTPTransport::SendCommand(std::string command) {
  if (Trim(command).size() == 4) {
    std::string upper;
    for (char c : Trim(command)) upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper == "NOOP") command = "pwd1";
  }
  Log(" => " + command);
  std::string output, error;
  if (ssh_.Execute(command, output, socket_timeout_seconds_ * 1000, error) < 0) {
    Log(" [Error] Command terminated by timeout. Possible command requires user interaction");
    if (!ssh_.IsConnected()) ReportSessionError(error);
    return 400;
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  Log(" <= " + output);
  return 400;
}

std::string TSFTPTransport::GetCurrentDir() { return current_dir; }

std::string TSFTPTransport::Resolve(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  if (path.empty()) return current_dir;
  return current_dir + "/" + path;
}

int32_t TSFTPTransport::Rename(std::string old_name, std::string new_name) {
  return RenameFile(old_name, new_name, false);
}

int32_t TSFTPTransport::ReplaceFile(std::string old_name, std::string new_name) {
  return RenameFile(old_name, new_name, true);
}

int32_t TSFTPTransport::RenameOntoFreeName(std::string old_name, std::string new_name) {
  // The plain rename refuses a taken name (OpenSSH makes new_name as a link, which fails on an
  // existing one); a file found there says why it was refused.
  const int32_t renamed = RenameFile(old_name, new_name, false);
  if (renamed == 0 || !connected) return renamed;
  const net::Outcome<net::SftpEntry> there = net::Attempt([&] { return sftp_.Stat(Resolve(new_name)); });
  if (there) return kNameTaken;
  NoteSessionLoss(there.failure());
  return renamed;
}

TBaseTransport::WriteAnswer TSFTPTransport::MayWriteFile(std::string remote_path) {
  Log(" <= Checking that file \"" + remote_path + "\" may be written");
  const net::Outcome<void> opened = net::Attempt([&] { sftp_.OpenForWriting(Resolve(remote_path)); });
  if (opened || opened.failure().sftp_status == kNoSuchFile) {
    Log(" => Success");
    return WriteAnswer::kWritable;
  }
  const net::Failure& failure = opened.failure();
  if (failure.sftp_status == kPermissionDenied) {
    Log(" => Refused: " + failure.message);  // an answer, not a failure
    return WriteAnswer::kRefused;
  }
  Log(" [Error] Comment: " + failure.message);
  NoteSessionLoss(failure);
  return WriteAnswer::kUnknown;
}

int32_t TSFTPTransport::RenameFile(const std::string& old_name, const std::string& new_name, bool replace) {
  Log(" <= Rename file \"" + old_name + "\" to \"" + new_name + "\"");
  // Full paths (the engine's backups) are used as they are; bare names are in current_dir.
  const net::Outcome<void> renamed = net::Attempt([&] {
    if (replace) {
      sftp_.Replace(Resolve(old_name), Resolve(new_name));
    } else {
      sftp_.Rename(Resolve(old_name), Resolve(new_name));
    }
  });
  if (renamed) {
    Log(" => Success");
    return 0;
  }
  const net::Failure& failure = renamed.failure();
  Log(" [Error] Comment: " + failure.message);
  Log(" [Error] Failed to rename file \"" + old_name + "\" to \"" + new_name + "\", " + failure.message);
  NoteSessionLoss(failure);
  return failure.sftp_status == kPermissionDenied ? 401 : 501;
}

int32_t TSFTPTransport::GetLastReplyCode() { return 1; }

int32_t TSFTPTransport::ChangeFolderStep(const std::string& path) {
  const std::string remembered = current_dir;
  Log(" <= Changing directory to " + path);
  const std::string target = Resolve(path);
  const net::Outcome<std::string> real = net::Attempt([&] {
    sftp_.OpenDirectory(target);
    return sftp_.RealPath(target);
  });
  if (real) {
    current_dir = *real;
    return 1;
  }
  current_dir = remembered;
  const net::Failure& failure = real.failure();
  if (!SessionLost()) {
    const int status = failure.sftp_status;
    if (status == kNoSuchFile) {
      Log(" => " + failure.message);
    } else {
      Log(" [Error] CWD Exception last sync error code is " + std::to_string(status));
      Log(" [Error] CWD Exception error code is " + std::to_string(status));
      Log(" [Error] CWD Exception is ESftpStatusError");
      Log(" [Error] CWD Exception message: " + failure.message);
    }
    return 0;
  }
  Log(" [Error] CWD Exception classname is ESshConnectionError");
  Log(" [Error] CWD Exception message: " + failure.message);
  ReportSessionError(failure.message);
  return -1;
}

int32_t TSFTPTransport::ChangeDirectory(std::string remote_folder) { return ChangeFolderStep(remote_folder); }

bool TSFTPTransport::CreateFolderStep(const std::string& path) {
  Log(" <= Creating directory " + path);
  const net::Outcome<void> made = net::Attempt([&] { sftp_.MakeDirectory(Resolve(path)); });
  if (made) return true;
  Log(" [Error] Unable create directory \"" + path + "\", " + made.failure().message);
  NoteSessionLoss(made.failure());
  return false;
}

int32_t TSFTPTransport::ForceDirectories(std::string /*start_folder*/, std::string remote_file_path) {
  const size_t slash = remote_file_path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : remote_file_path.substr(0, slash + 1);
  if (folder == forced_folder) return 0;
  // A relative folder is fixed against the current folder once: the tests below move it.
  if (!folder.empty() && folder[0] != '/') folder = Resolve(folder);
  const int32_t step = ChangeFolderStep(folder);
  if (step == 1) {
    forced_folder = folder;
    existing_folder = folder;
    return 0;
  }
  if (step < 0) return 0;
  if (detailed_log) Log(" <= Force Directory " + folder);
  if (CreateFolderStep(folder)) {
    if (detailed_log) Log(" The directory has just been created. Nothing compared.");
    forced_folder = folder;  // remembered only once it exists, so a failure is retried next time
    return 1;
  }
  if (SessionLost()) return 0;
  std::deque<std::string> missing;
  std::string part = folder;
  int steps = 0;
  while (!part.empty()) {
    if (steps > 1000) {
      Log(" [Error] Force Directories loop");
      break;
    }
    ++steps;
    const size_t cut = part.rfind('/');
    part = cut == std::string::npos ? "" : part.substr(0, cut);
    const int32_t found = ChangeFolderStep(part);
    if (found == 1) break;
    if (found < 0) return 0;
    if (!part.empty()) missing.push_front(part);
  }
  int32_t result = 0;
  bool deepest_made = false;
  for (const std::string& entry : missing) {
    if (detailed_log) Log(" <= Force Directories " + entry);
    deepest_made = CreateFolderStep(entry);
    if (deepest_made) {
      if (detailed_log) Log(" The directory has just been created. Nothing compared.");
      result = 1;
    }
  }
  if (deepest_made) forced_folder = folder;
  return result;
}

bool TSFTPTransport::MakeDir(std::string remote_folder) {
  Log("<= Creating directory " + remote_folder);
  const net::Outcome<void> made = net::Attempt([&] { sftp_.MakeDirectory(Resolve(remote_folder)); });
  if (made) return true;
  Log(" [Error] Failed to create directory \"" + remote_folder + "\", " + made.failure().message);
  NoteSessionLoss(made.failure());
  return false;
}

bool TSFTPTransport::DeleteFile(std::string remote_path) {
  Log(" <= Deleting file " + remote_path);
  const net::Outcome<void> deleted = net::Attempt([&] { sftp_.RemoveFile(Resolve(remote_path)); });
  last_reply_text_.clear();
  if (deleted) return true;
  Log(" [Error] Failed to delete \"" + remote_path + "\", " + deleted.failure().message);
  NoteSessionLoss(deleted.failure());
  last_reply_text_ = deleted.failure().message;
  return false;
}

int64_t TSFTPTransport::FileSizeNow(std::string remote_path) {
  const net::Outcome<net::SftpEntry> entry = net::Attempt([&] { return sftp_.Stat(Resolve(remote_path)); });
  if (entry) return static_cast<int64_t>(entry->size);
  NoteSessionLoss(entry.failure());
  return -1;
}

TBaseTransport::FileNowAnswer TSFTPTransport::FileNow(std::string remote_path, bool with_time) {
  FileNowAnswer answer;
  const net::Outcome<net::SftpEntry> entry = net::Attempt([&] { return sftp_.Stat(Resolve(remote_path)); });
  if (!entry) {
    NoteSessionLoss(entry.failure());
    return answer;
  }
  answer.size = static_cast<int64_t>(entry->size);
  // The time as a listing of its folder gives it.
  if (with_time) answer.time = platform::DateTime::FromTimeT(static_cast<time_t>(entry->mtime));
  return answer;
}

bool TSFTPTransport::RemoveDir(std::string remote_folder) {
  Log(" <= Deleting folder " + remote_folder);
  const net::Outcome<void> removed = net::Attempt([&] { sftp_.RemoveDirectory(Resolve(remote_folder)); });
  if (removed) return true;
  Log(" [Error] Failed to delete \"" + remote_folder + "\", " + removed.failure().message);
  NoteSessionLoss(removed.failure());
  return false;
}

bool TSFTPTransport::ChangeMode(std::string remote_path, int32_t mode) {
  // The decimal digits are the octal permission digits: 644 means rw-r--r--.
  uint32_t octal = 0;
  bool valid = mode >= 0 && mode <= 7777;
  for (int32_t rest = mode, shift = 0; valid && rest > 0; rest /= 10, shift += 3) {
    const int digit = rest % 10;
    if (digit > 7) valid = false;
    octal |= static_cast<uint32_t>(digit) << shift;
  }
  if (!valid) {
    Log(" [Error] Invalid permissions " + std::to_string(mode) + " for \"" + remote_path + "\"");
    last_reply_text_ = "Invalid permissions " + std::to_string(mode);
    return false;
  }
  const net::Outcome<void> changed = net::Attempt([&] { sftp_.Chmod(Resolve(remote_path), octal); });
  last_reply_text_.clear();
  if (changed) return true;
  Log(" [Error] Failed to change permissions of \"" + remote_path + "\", " + changed.failure().message);
  NoteSessionLoss(changed.failure());
  last_reply_text_ = changed.failure().message;
  return false;
}

// ---- Listing ------------------------------------------------------------------------------

bool TSFTPTransport::ListDirectory(std::string folder, std::string /*list_command*/, bool /*use_mlsd*/) {
  abort_flag = false;  // an abort stops the operation it meets; this one starts afresh
  ClearListing();
  listing_incomplete = false;
  if (Trim(folder).empty()) folder = current_dir;
  Log(" <= Retrieving file list for " + folder);
  std::vector<size_t> links;  // asked where they lead once the listing is in
  const net::Outcome<void> listed = net::Attempt([&] {
    sftp_.List(Resolve(folder), [&](net::SftpEntry&& e) {
      const std::string name = Trim(e.name);
      if (name == "." || name == ".." || !TakesListedName(e.name)) return;
      if (e.type == net::SftpFileType::Symlink) links.push_back(listing.size());
      listing.push_back(ListingItem(e));
    });
  });
  if (!listed) {
    // A failed listing is reported as a failure, never as an empty folder.
    listing.clear();
    Log(std::string(" [Error] LIST exception class is ") +
        (SessionLost() ? "ESshConnectionError" : "ESftpStatusError"));
    Log(" [Error] LIST exception message is " + listed.failure().message);
    Log(" [Error] Failed to retrieve file list for " + folder);
    NoteSessionLoss(listed.failure());
    return false;
  }
  for (size_t index : links) {
    // A link is of its target's kind, as the server's stat of it says; a link it will not
    // follow (a dangling one), devices and sockets are of no kind we can use.
    TransportListingItem item = listing.Item(index);
    const net::Outcome<net::SftpEntry> followed =
        net::Attempt([&] { return sftp_.Stat(JoinRemote(Resolve(folder), item.name)); });
    if (!followed && SessionLost()) {
      Log(" [Error] LIST exception message is " + followed.failure().message);
      ReportSessionError(followed.failure().message);
      listing.clear();
      return false;
    }
    SetKind(item, followed ? followed->type : net::SftpFileType::Unknown);
    if (followed && followed->type == net::SftpFileType::File) item.size = static_cast<int64_t>(followed->size);
    listing.Replace(index, item);
  }
  Log(" => Success");
  return true;
}

void TSFTPTransport::LogRawListing() {}

std::string TSFTPTransport::GetLastReplyText() {
  return last_reply_text_.empty() ? session_error_text : last_reply_text_;
}

// ---- Transfers ----------------------------------------------------------------------------

net::SftpClient::Progress TSFTPTransport::ProgressHandler() {
  return [this](uint64_t start, uint64_t done, uint64_t) {
    ReportProgress(static_cast<int64_t>(start), static_cast<int64_t>(done));
    return !abort_flag.load();
  };
}

int32_t TSFTPTransport::DownloadFile(std::string remote_path, std::string local_path, bool resume) {
  abort_flag = false;
  local_write_error = 0;
  Log(" <= Downloading file " + local_path);
  // The owner's size of the file spares asking the server for it.
  resume_source_size = -1;
  bool done = true;
  const net::Outcome<void> downloaded = net::Attempt([&] {
    done = sftp_.Download(Resolve(remote_path), local_path, resume, ProgressHandler(), transfer_size.load());
  });
  if (downloaded && !done) {
    resume_source_size = sftp_.last_download_source_size();
    return sftp_.last_download_differed() ? kNotAContinuation : kNothingToContinue;
  }
  if (downloaded) {
    Log(" => Download finished");
    return 0;
  }
  const net::Failure& failure = downloaded.failure();
  Log(" [Error] Download failed: " + failure.message);
  NoteLocalWriteFailure(failure.write_error, local_path);
  last_failure = transports::FileFailure(failure);
  NoteSessionLoss(failure);
  transfer_broken = true;
  // A file gone since the listing was refused when it was opened: the session goes on.
  if (failure.sftp_status == kNoSuchFile) return kSourceGone;
  // A local file that could not take the bytes leaves the session in step: reading the file
  // again on a new one would fail the same way.
  if (failure.write_error == 0) connected = false;
  return 551;
}

int32_t TSFTPTransport::UploadFile(std::string local_path, std::string remote_path, bool resume, int64_t start_offset) {
  abort_flag = false;
  Log(" <= Uploading file " + local_path);
  const int64_t offset = !resume ? 0 : (start_offset < 0 ? -1 : start_offset);
  bool continued = true;
  const net::Outcome<void> stored =
      net::Attempt([&] { continued = sftp_.Upload(local_path, Resolve(remote_path), offset, ProgressHandler()); });
  upload_end = sftp_.last_upload_end();
  upload_source_shrank = sftp_.last_upload_source_shrank();
  upload_sent = sftp_.last_upload_sent();
  continuation_refusal = sftp_.last_continuation_refusal();
  if (stored && !continued) return kNotAContinuation;
  if (stored) {
    Log(" => Upload success");
    return 0;
  }
  const net::Failure& failure = stored.failure();
  Log(" [Error] Error during upload: " + failure.message);
  last_failure = transports::FileFailure(failure);
  NoteSessionLoss(failure);
  transfer_broken = true;
  connected = false;
  return failure.sftp_status == kPermissionDenied ? 550 : -1;
}

bool TSFTPTransport::IsResumeSupported() { return true; }

std::string TSFTPTransport::GetRemoteHash(std::string remote_path, std::string /*command*/) {
  Log(" <= Requesting hash for file " + remote_path);
  const net::Outcome<std::string> hash = net::Attempt([&] { return sftp_.CheckFileMd5(Resolve(remote_path)); });
  if (!hash) {
    Log(" [Error] Request failed : " + hash.failure().message);
    NoteSessionLoss(hash.failure());
    return "";
  }
  if (!hash->empty()) Log(" => Hash obtained : " + *hash);
  return *hash;
}

void TSFTPTransport::Abort() { AbortTransfer(); }

void TSFTPTransport::AbortTransfer() {
  abort_flag = true;
  // A transfer sees the flag at its next block; the handshake, or a step waiting on a server that
  // stopped answering, never would: the connection is cut if the step has not ended by then.
  ssh_.Interrupt(std::chrono::seconds(1));
}
