#pragma once
// TFTPTransport: the transport for FTP (protocol_type 0) and FTPS with explicit (1) or implicit (2)
// TLS, on net::FtpClient. Writes the dialogue (" => " commands, " <= " replies), certificate
// checks and errors to on_log.
//
// Server certificates are checked against the system trust store (and the host name or address
// when the profile's check_cert_subject is set). A certificate that fails is refused unless its
// SHA-256 fingerprint is listed for that host and port in the data folder's trusted-certificate
// file (see TrustedCertificates.h). The engine only reads that file; an interactive owner that
// sets on_ask_user is asked about such a certificate, and Yes adds it to the file.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/transports/BaseTransport.h"
#include "engine/transports/CompressedLines.h"
#include "engine/transports/TrustedCertificates.h"
#include "net/ListingParser.h"
#include "net/Outcome.h"
#include "platform/DateTime.h"

namespace net {
class FtpClient;
class TlsContext;
class ClientCertificate;
struct PeerCertificate;
class TlsError;
}  // namespace net

class TFTPTransport : public TBaseTransport {
 public:
  explicit TFTPTransport(bool interactive);
  ~TFTPTransport() override;

  // Asked whether to trust a server certificate that failed validation and is not trusted yet,
  // when the transport was made interactive; without it nothing is asked.
  TTransportAskUserEvent on_ask_user;

  void SetTransferType(bool binary) override;
  void ApplyServerSettings(CustomFtpServer* profile) override;
  bool Connect() override;
  bool Reconnect() override;
  int32_t SendCommand(std::string command) override;
  bool SendCommandsAhead(const std::vector<std::string>& commands) override;
  bool AskBeforeDownload(const std::string& remote_path, const std::string& question) override;
  std::pair<int32_t, std::string> AnswerBeforeDownload() const override;
  std::string GetCurrentDir() override;
  void LearnCurrentDir() override;
  int32_t Rename(std::string old_name, std::string new_name) override;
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
  void ClearListing() override;
  std::string GetLastReplyText() override;
  bool MdtmTellsGoneFiles() override;
  std::optional<platform::DateTime> MdtmTimeToLocal(const platform::DateTime& told,
                                                    int32_t* slack_minutes = nullptr) override;
  bool ServerClockUnproven() override;
  bool WriteClockProbe(const std::string& folder, const std::function<bool(const std::string&)>& record) override;
  void Abort() override;
  bool MakeDir(std::string remote_folder) override;
  void LogRawListing() override;
  bool ChangeMode(std::string remote_path, int32_t mode) override;
  std::string GetRemoteHash(std::string remote_path, std::string command) override;
  void AbortTransfer() override;

  // A clock of the server: the offset from UTC its times are read at, and how far off that may be
  // for some file.
  struct ClockZone {
    int32_t offset = 0;  // minutes from UTC: the reading times are converted with
    int32_t slack = 0;   // minutes it may be off either way for some file
    // Seen at UTC+00:00 at `seen_at` (UTC): UTC, or a clock such as London's, Lisbon's or Dublin's
    // in winter (the Azores' in summer), which is an hour off for times of the other half of the year.
    bool season_unseen = false;
    time_t seen_at = 0;
    // How far off a time given on this clock (its digits as the server gives them) may be.
    int32_t SlackAt(const platform::DateTime& given) const;
  };

  bool OpensNextDownloadAhead() const override;

  // The client underneath (tests and the benchmark read its state).
  net::FtpClient& client() { return *client_; }

 private:
  void ApplySettings(const CustomFtpServer& profile);
  bool OpenSession(bool reconnect);
  void LogIn(bool reconnect);  // throws: connects, logs in and learns about resume
  int32_t SendRawCommand(const std::string& command);
  int32_t TryChangeDir(const std::string& folder);
  bool TryMakeDir(const std::string& folder);
  bool DecideCertificate(const net::PeerCertificate& peer);
  // The interactive owner's answer about an untrusted certificate; Yes trusts it from now on.
  bool AskToTrust(const net::PeerCertificate& peer);
  void LogCertificateValidation(const net::PeerCertificate& peer);
  void LogTlsError(const net::TlsError& error);
  std::shared_ptr<net::ClientCertificate> LoadClientCertificate(const CustomFtpServer& profile);
  // After an error: the session flag follows the client's real state.
  void NoteConnectionState();
  // Logs the failure's text, then NoteConnectionState().
  void NoteFailure(const net::Failure& failure);
  void LogUnlessRefusedByServer(const net::Failure& failure);
  // A listed file whose listed and MDTM times, side by side, tell how the server gives times.
  struct ZoneSample {
    size_t index;                // in the listing
    platform::DateTime listed;   // as listed: the server's wall clock (LIST) or UTC (MLSD)
    bool listed_in_utc = false;  // MLSD
  };
  // What reading a listing noted besides its entries.
  struct ListingNotes {
    std::vector<std::string> unread;       // lines not understood
    size_t held = 0;                       // the entries and lines not understood, as net::kTextCost counts them
    std::vector<size_t> links;             // the listing's links, by index
    std::string read_failure;              // why the parser gave up, when it did
    std::vector<ZoneSample> zone_samples;  // files whose times can teach the server's zones
  };
  net::Outcome<void> ReceiveListing(const std::string& command, bool mlsd, ListingNotes& notes);
  void AddListingEntry(net::ListingEntry&& entry, ListingNotes& notes);
  bool ReadListing(const ListingNotes& notes);
  // Learns, once per session, the zones of the server's listed and MDTM times from the listing's
  // `samples` (at least two) and their MDTM times, where they agree; says in the log what was
  // learned and from what. The listing's times then follow the zone learned.
  void LearnServerZones(const std::vector<ZoneSample>& samples);
  // The zones a new session starts from: what the profile names.
  void ForgetLearnedZones();
  // A listed time in local time; zone_known false when it is the server's wall clock in a zone
  // neither named nor learned (then the time is as listed); slack: how far off the zone may be.
  platform::DateTime ListedTimeToLocal(const net::ListingEntry& entry, bool& zone_known, int32_t& slack) const;
  // The MDTM time of a file this machine wrote between `started` and `ended` (its clock, UTC)
  // tells the zone the server gives MDTM times in now, and with the samples' difference the
  // listing's. Once a session.
  void LearnClockFromWrittenFile(const std::string& path, platform::DateTime started, platform::DateTime ended);
  // Throwing bodies of the transfers.
  // False: a local file to continue was left as it is (DownloadFile's kNothingToContinue).
  bool RetrieveToFile(const std::string& remote_path, const std::string& local_path, bool resume);
  // False: the server's file does not end with the local bytes before the offset it was to be
  // continued at; nothing was sent (UploadFile's kNotAContinuation).
  bool StoreFromFile(const std::string& local_path, const std::string& remote_path, bool resume, int64_t start_offset,
                     bool& storing);
  // After the server refused to send the file: whether it is surely gone since it was listed
  // (another task took it). MDTM answers 550 for a file that is not there, and its time for one
  // that is, whether or not this user may read it; but a server that refuses MDTM answers 550 for
  // every file, so its 550 counts only where MDTM answered with a time earlier in the session.
  bool ServerFileGone(const std::string& remote_path);
  // Whether the server's file holds, just before `offset`, the local file's bytes there (false when
  // the server refuses to send them).
  bool ServerBytesMatchLocal(const std::string& remote_path, const std::string& local_path, int local_fd,
                             int64_t offset);
  struct LinkTarget {
    enum Kind { Unknown, File, Folder } kind = Unknown;
    int64_t size = -1;  // of a file target, when the server said
  };
  LinkTarget AskLinkTarget(const std::string& name, bool* lost_way);
  LinkTarget LinkTargetByName(const std::string& name);  // SIZE, then MLST; throws

  std::string current_dir;
  std::unique_ptr<net::FtpClient> client_;
  std::shared_ptr<net::TlsContext> tls_;
  bool rest_supported = false;
  bool check_cert_subject = false;
  int64_t resume_offset = 0;
  // How many bytes before a local file's end a continuation asks again, to compare them.
  static constexpr int64_t kContinuationOverlap = 4096;
  static constexpr size_t kZoneSamples = 3;  // files asked to learn the server's zones
  bool continuation_differs_ = false;        // the last download's compared bytes differed
  std::string question_path_, question_;     // AskBeforeDownload's, for that path's next download
  std::pair<int32_t, std::string> answer_before_download_{-1, {}};

  std::string host_;
  int port_ = 21;
  std::string settings_error_;  // a setting that makes every connection fail (e.g. an obsolete TLS version)
  // The zones of the server's times; nullopt while not known. Its LIST times are a wall clock
  // (MLSD times are UTC); its MDTM times are UTC as RFC 3659 has it, or the same wall clock as its
  // listing (vsftpd with use_localtime=YES, as Debian ships it). Where both agree the zone cannot
  // be told: UTC, the machine's zone and any other give the same evidence. A wall clock may follow
  // daylight saving, so an offset seen on some files may be an hour off for others.
  std::optional<int32_t> named_offset_;  // the zone the profile names
  std::optional<ClockZone> listing_zone_;
  std::optional<ClockZone> mdtm_zone_;
  std::optional<int32_t> listed_minus_mdtm_;  // minutes, as the samples showed it (LIST only)
  bool zones_settled_ = false;                // nothing more to learn from listings this session
  bool clock_wanted_ = false;                 // the samples (or UTC named) left MDTM's zone open by an hour or more
  bool clock_seen_ = false;                   // a written file told it, or was asked to
  // Clock probes that met a passing refusal this session; after kMostClockProbes no more are written.
  int clock_probes_passed_ = 0;
  static constexpr int kMostClockProbes = 3;
  bool logging_certificates_ = false;         // while a session is being opened
  bool interactive_ = false;
  TrustedCertificates trusted_;
  CompressedLines raw_listing_;
};
