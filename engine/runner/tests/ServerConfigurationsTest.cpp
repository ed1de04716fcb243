// Every kind of rule that writes or deletes, run once against each server configuration that users
// meet: vsftpd as shipped, as Debian ships it (times on the local clock), refusing one command each,
// hiding dot files; proftpd as shipped, forbidding overwrites, with local listing times; pure-ftpd
// as shipped and renaming uploads that meet a file; OpenSSH; a scripted server that renames only
// onto free names, and one where the user's file is in use. Each row says what the user finds on
// both sides after the run and what the rule's summary says. What a user of an unattended tool must
// get: nothing lost, a server's refusal respected, no success for what did not happen.
//
// One server of each configuration serves all of its rows (rows run in table order); each row works
// in a folder of its own on it.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace perfiletest;

namespace {

namespace fs = std::filesystem;

// Rows that fail today for a fault already known, each with that fault in one line: they are
// skipped with this line until the fault is mended (then the mark goes).
const std::map<std::string, std::string> kAwaitingMend = {};

// ---- The servers ----

// A server of one configuration: how a run reaches it, and the user's files of one row's folder.
class TableServer {
 public:
  // Servers are owned through std::unique_ptr<TableServer>, so the destructor has to be virtual:
  // without it the derived object's own server, and whatever that holds running, would not be
  // released properly.
  virtual ~TableServer() = default;
  // Points the fixture's profile at this server. The test calls it on each row's new fixture,
  // before the rule is added and the worker starts.
  virtual void Use(WorkerFixture& f) const = 0;
  // The folder as a rule names it, ending in "/".
  virtual std::string Remote(const std::string& folder) const = 0;
  // `folder` is the bare name of the row's folder, such as "row3", and `name` already carries the
  // configuration's dot prefix. `time` is the modification time the file must show afterwards,
  // since the rules that compare copies decide by it.
  virtual void Put(const std::string& folder, const std::string& name, const std::string& bytes, time_t time) = 0;
  // An empty folder of the user's.
  virtual void MakeFolder(const std::string& folder) = 0;
  // The files lying directly in the folder, by name. The names come back as the server holds them,
  // dot prefix included; Matches() puts the same prefix before its patterns.
  virtual std::map<std::string, std::string> Files(const std::string& folder) const = 0;
  // Another program holds the file open (the scripted server only).
  virtual void Hold(const std::string& /*folder*/, const std::string& /*name*/) {}
};

// Gives a file the age a row asks for. It has to come after the last write to the file, because
// each write moves the modification time to the present.
void SetFileTime(const fs::path& path, time_t time) {
  // utimensat takes the access time first and the modification time second. Both are set to the
  // same whole second with no nanoseconds, so that the gaps between two files' ages are exact.
  const timespec times[2] = {{time, 0}, {time, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Reads a folder without descending into it: subfolders and other entries that are not regular
// files are left out. A folder that does not exist yields an empty map, which a row writes as
// "(none)".
std::map<std::string, std::string> FilesOnDisk(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // With an error code passed in, a folder that cannot be opened gives an end iterator and the
  // loop is skipped; without it the constructor would throw and end the row with no comparison
  // shown.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) files[entry.path().filename()] = testsupport::ReadFile(entry.path());
  return files;
}

// A real server whose files lie on this machine's disk, under its root.
template <class Server>
class ServerOnDisk : public TableServer {
 public:
  // Takes over the running server; it lives exactly as long as this object, so dropping the
  // TableServer gives up the server too.
  explicit ServerOnDisk(std::unique_ptr<Server> server) : server_(std::move(server)) {}
  void Put(const std::string& folder, const std::string& name, const std::string& bytes, time_t time) override {
    // The order matters: the bytes are written first and the time set second, directly on the
    // disk. Setting it through the protocol would depend on what the configuration allows, and
    // some of them refuse commands.
    server_->PutFile(folder + "/" + name, bytes);
    SetFileTime(server_->root() / folder / name, time);
  }
  // The folder comes into being as the parent of a file put into it. The file is then taken away
  // again on the disk, which leaves the folder in place and works even where the server refuses
  // DELE.
  void MakeFolder(const std::string& folder) override {
    server_->PutFile(folder + "/made", "");
    // "made" has to be gone before the run: Files() would report it, and Matches() fails on a file
    // that no word of the row names.
    fs::remove(server_->root() / folder / "made");
  }
  // Looks at the disk and not at a listing from the server, so it also finds what the server
  // hides, such as dot files, and does not rely on the client code under test.
  std::map<std::string, std::string> Files(const std::string& folder) const override {
    return FilesOnDisk(server_->root() / folder);
  }

 protected:
  // Protected because the derived classes read the port, user and password from it in Use(), and
  // the SFTP one also needs the root for Remote().
  std::unique_ptr<Server> server_;
};

// vsftpd, proftpd or pure-ftpd.
template <class Server>
class RealFtp : public ServerOnDisk<Server> {
 public:
  explicit RealFtp(std::unique_ptr<Server> server) : ServerOnDisk<Server>(std::move(server)) {}
  void Use(WorkerFixture& f) const override {
    // The base class depends on the template parameter, so the compiler does not look into it for
    // a plain `server_`; `this->` puts the lookup off until the template is instantiated.
    const auto& server = this->server_;
    UseRealServer(f, profiles::ptFtp, server->port(), server->user(), server->password());
  }
  // An FTP path starts at the root the server shows its user, so "row3" becomes "/row3/". The
  // closing slash is part of the contract of Remote(): the rules append file names and masks
  // directly.
  std::string Remote(const std::string& folder) const override { return "/" + folder + "/"; }
};

// Not a template like RealFtp, since one server type is enough here. It differs in two points: how
// the run recognises the server, and how a folder is written in a rule.
class RealSftp : public ServerOnDisk<testsupport::SshServer> {
 public:
  RealSftp() : ServerOnDisk(testsupport::SshServer::Start()) {}
  void Use(WorkerFixture& f) const override {
    // On top of port, user and password this passes the known hosts, by which an SSH client
    // recognises the server's key. The FTP servers have nothing of the kind.
    UseRealServer(f, profiles::ptSftp, server_->port(), server_->user(), server_->password(), server_->knownHosts());
  }
  // The path is the full one on this machine's disk, root included, where the FTP servers use
  // "/row3/". Joining paths leaves no slash at the end, so it is added to keep the promise that
  // Remote() ends in one.
  std::string Remote(const std::string& folder) const override { return (server_->root() / folder).string() + "/"; }
};

// A server as Windows servers behave: a rename onto a name a file has is refused, a STOR over a
// file is taken; with `in_use`, the rows' files are held open by another program, so that writing,
// deleting or renaming them is refused.
class Scripted : public TableServer {
 public:
  // The settings in the body hold for both scripted configurations. `in_use` changes none of them;
  // it only decides whether Hold() takes effect.
  explicit Scripted(bool in_use) : in_use_(in_use) {
    server_.lists_files = true;
    server_.renames_onto_free_names_only = true;
    // MDTM is the FTP command that asks for a file's modification time; the scripted server names
    // it among its features.
    server_.features.push_back("MDTM");
  }
  void Use(WorkerFixture& f) const override { UseRealServer(f, profiles::ptFtp, server_.port(), "user", "password"); }
  std::string Remote(const std::string& folder) const override { return "/" + folder + "/"; }
  // Bytes and times are kept in two maps under the same key, the full path such as "/row3/f.txt".
  // Both entries have to be written, or the file would have content but not the age its row
  // depends on.
  void Put(const std::string& folder, const std::string& name, const std::string& bytes, time_t time) override {
    server_.files["/" + folder + "/" + name] = bytes;
    server_.times["/" + folder + "/" + name] = time;
  }
  // The folder is entered without a closing slash, "/row3", unlike the form Remote() returns.
  void MakeFolder(const std::string& folder) override { server_.folders.insert("/" + folder); }
  // The test calls this for each file marked `held`, whichever server runs. Only the configuration
  // built with in_use records it; for the other scripted one the call does nothing, so the same
  // rule kinds serve both.
  void Hold(const std::string& folder, const std::string& name) override {
    if (in_use_) server_.in_use.insert("/" + folder + "/" + name);
  }
  std::map<std::string, std::string> Files(const std::string& folder) const override {
    std::map<std::string, std::string> files;
    // The closing slash keeps the rows apart: "/row1/" is no prefix of "/row10/f.txt", while
    // "/row1" would be. A further slash after the prefix means a deeper folder, and such files are
    // left out, as FilesOnDisk() leaves them out for the real servers.
    const std::string prefix = "/" + folder + "/";
    for (const auto& [path, bytes] : server_.files)
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos)
        files[path.substr(prefix.size())] = bytes;
    // The names have lost their folder: "/row3/f.txt" is returned as "f.txt", the form the rows
    // are written in.
    return files;
  }

 private:
  bool in_use_;
  // Mutable so that Use() and Files(), which are const in the interface, still get a server object
  // they may call without restriction.
  mutable FakeFtpServer server_;
};

// Starts a server of the given type and wraps it for the table. `configure` may change the options
// before the start; left out, the server runs with the options' defaults.
template <class Server>
std::unique_ptr<TableServer> Ftp(const std::function<void(testsupport::FtpOptions&)>& configure = {}) {
  testsupport::FtpOptions options;
  // An empty std::function throws when called, and empty is what the default argument gives, so it
  // is tested first.
  if (configure) configure(options);
  return std::make_unique<RealFtp<Server>>(Server::Start(options));
}

// A zone with daylight saving and hours from UTC, for the servers whose times are on their own clock.
constexpr const char* kServerZone = "Europe/Berlin";

// One way to set up a server. The rows refer to it by `name`, letter for letter, so renaming one
// here means renaming it in all its rows.
struct Configuration {
  std::string name;
  // A factory and not a running server: building the list starts nothing, and a server comes up
  // only when ServerFor() reaches the first of its rows.
  std::function<std::unique_ptr<TableServer>()> start;
  // Goes before the file names on both sides, in the files put there, in the rules' masks and in
  // the expected patterns. With "." a row's "f.txt" is really ".f.txt", while the table can go on
  // saying "f.txt".
  std::string dot = "";  // put before each file name of the rows (the server hides such names)
};

// Built on the first call and kept until the program ends. That lets ConfigurationNamed() return a
// reference, and lets the test hold on to that reference through a whole row.
const std::vector<Configuration>& Configurations() {
  using testsupport::FtpOptions;
  using testsupport::ProftpdServer;
  using testsupport::PureFtpdServer;
  using testsupport::VsftpdServer;
  // Makes a factory for a vsftpd that refuses one command. The inner lambdas copy `command` and do
  // not refer to `refusing`, which is gone once this function returns; the pointer stays good
  // because it is only ever given string literals.
  const auto refusing = [](const char* command) {
    return [command] { return Ftp<VsftpdServer>([command](FtpOptions& o) { o.refusedCommands = {command}; }); };
  };
  static const std::vector<Configuration> all = {
      {"vsftpd", [] { return Ftp<VsftpdServer>(); }},
      {"vsftpd, local time",
       [] {
         // This server reports times on its own clock in kServerZone while the tests run in UTC,
         // so a listed time is an hour or two away from the local one. The rows with copies
         // minutes apart are where this counts.
         return Ftp<VsftpdServer>([](FtpOptions& o) {
           o.localTime = true;
           o.zone = kServerZone;
         });
       }},
      {"vsftpd, APPE refused", refusing("APPE")},
      {"vsftpd, MDTM refused", refusing("MDTM")},
      {"vsftpd, SIZE refused", refusing("SIZE")},
      {"vsftpd, DELE refused", refusing("DELE")},
      {"vsftpd, RNFR refused", refusing("RNFR")},
      {"vsftpd, dot files hidden", [] { return Ftp<VsftpdServer>([](FtpOptions& o) { o.hideDotFiles = true; }); }, "."},
      {"proftpd", [] { return Ftp<ProftpdServer>(); }},
      {"proftpd, AllowOverwrite off",
       [] { return Ftp<ProftpdServer>([](FtpOptions& o) { o.allowOverwrite = false; }); }},
      {"proftpd, TimesGMT off",
       [] {
         // The same clock difference as for vsftpd on local time, but the rows differ: here the
         // copies minutes apart are decided and transferred, while with vsftpd on local time they
         // end as undecided.
         return Ftp<ProftpdServer>([](FtpOptions& o) {
           o.localTime = true;
           o.zone = kServerZone;
         });
       }},
      {"pure-ftpd", [] { return Ftp<PureFtpdServer>(); }},
      {"pure-ftpd -r", [] { return Ftp<PureFtpdServer>([](FtpOptions& o) { o.autoRename = true; }); }},
      {"sshd", [] { return std::make_unique<RealSftp>(); }},
      {"scripted, renames onto free names only", [] { return std::make_unique<Scripted>(false); }},
      {"scripted, the file in use", [] { return std::make_unique<Scripted>(true); }},
  };
  return all;
}

// The returned reference points into the static list and stays valid for the whole program.
const Configuration& ConfigurationNamed(const std::string& name) {
  for (const Configuration& c : Configurations())
    if (c.name == name) return c;
  // A row with a misspelt configuration must show up as a failure. Returning some default would
  // run the row against another server and report on that one.
  throw std::runtime_error("no configuration " + name);
}

// ---- The rules ----

constexpr time_t kHour = 3600;
// The age of the clearly older copies. Against a copy one hour old the gap is 239 hours, far more
// than the one or two hours a server's clock may be off, so which copy is newer is never in doubt.
constexpr time_t kDays = 10 * 24 * kHour;

// A file of the row before the run: its name, bytes and age, on the server or the local side; a
// server file `held` is in use by another program where the server knows of that.
struct StartFile {
  // Chooses the side: true puts the file into the row's folder on the server, false into the
  // fixture's local folder.
  bool on_server;
  std::string name;
  std::string bytes;
  // Seconds before the start of the row, not a point in time; the test subtracts it from the one
  // `now` it takes for both sides.
  time_t age;
  bool held = false;
};

// One kind of rule with the files it starts from. Each configuration runs the same kinds, so a
// difference between two rows with the same rule comes from the server.
struct RuleKind {
  // The rows name the kind by this text, and RuleKindNamed() compares it letter for letter.
  std::string name;
  std::vector<StartFile> files;
  // Adds the rule: `remote` is the row's server folder, `local` its local folder, `dot` the
  // configuration's name prefix.
  std::function<void(WorkerFixture& f, const std::string& remote, const std::string& local, const std::string& dot)>
      add;
  // A kind with more than one run has to set `between` as well: the test calls it before each
  // further run without testing it, and an empty function would throw.
  int runs = 1;  // the rule runs this often, one run after the other; the summary is the first run's
  // Between two runs, with the local folder and the name prefix.
  std::function<void(const std::string& local, const std::string& dot)> between = nullptr;
};

// Adds a synchronisation of the whole row folder with the fixture's local folder. No file mask is
// involved, so the callers need neither the local path nor the dot prefix and leave those
// parameters unnamed.
profiles::CustomFtpRule& AddSync(WorkerFixture& f, const std::string& remote, int32_t type) {
  // AddRule gives back a reference to the rule it added, so what is set on it below still counts
  // for the run, provided it is set before the worker is built.
  profiles::CustomFtpRule& rule = f.AddRule(remote, f.local, profiles::rmSynchronize);
  rule.SynchronizationType = type;
  // The one-way mirrors delete what the master side lacks. In a two-way sync a file found on one
  // side only has to be copied to the other, so deleting is off there; "mine.txt" and "theirs.txt"
  // both survive in those rows.
  rule.SynchronizationDelete = type != profiles::stMirrorBoth;
  // The copies are compared by their times, which is why the ages in the start files, and the
  // server's clock, decide which one wins.
  rule.smart_transfer_type = profiles::cmTimestamp;
  return rule;
}

// Built once, like the configurations, and handed out by reference. The lambdas capture nothing;
// each gets the row's own fixture and folders when it is called.
const std::vector<RuleKind>& RuleKinds() {
  static const std::vector<RuleKind> all = {
      {"upload over a file, default rule",
       {{true, "f.txt", "old", kDays, true}, {false, "f.txt", "new", kHour}},
       [](WorkerFixture& f, const std::string& remote, const std::string& local, const std::string& dot) {
         // The prefix has to be written into the mask: with "." the rule looks for ".*.txt" in the
         // local folder. `local` already ends in a slash, as the test joins names to it in the
         // same way.
         f.AddRule(remote, local + dot + "*.txt", profiles::rmUpload);
       }},
      {"upload over a file, no temporary names",
       {{true, "f.txt", "old", kDays, true}, {false, "f.txt", "new", kHour}},
       [](WorkerFixture& f, const std::string& remote, const std::string& local, const std::string& dot) {
         // The upload goes straight to the final name. Where the server will not let "f.txt" be
         // overwritten the rule therefore fails and "old" stays, while the default rule in the
         // same place leaves the new bytes under a second name.
         f.AddRule(remote, local + dot + "*.txt", profiles::rmUpload).use_temp_destination_file = false;
       }},
      {"upload over a file, keeping a backup",
       {{true, "f.txt", "old", kDays, true}, {false, "f.txt", "new", kHour}},
       [](WorkerFixture& f, const std::string& remote, const std::string& local, const std::string& dot) {
         // The old file moves aside as "f.txt.*.bak" before the new one takes its name. That needs
         // a rename: with RNFR refused, or the file in use, the rows expect a failed upload and
         // "old" untouched.
         f.AddRule(remote, local + dot + "*.txt", profiles::rmUpload).dest_file_exists = profiles::deBackup;
       }},
      {"upload and delete",
       {{true, "f.txt", "old", kDays, true}, {false, "f.txt", "new", kHour}},
       [](WorkerFixture& f, const std::string& remote, const std::string& local, const std::string& dot) {
         // The local source may go only once the upload is confirmed. With dot files hidden the
         // server's copy cannot be confirmed by its size, so that row expects the local file to
         // remain and the log to say why.
         f.AddRule(remote, local + dot + "*.txt", profiles::rmUpload).del_after_upload = true;
       }},
      {"download and delete",
       {{true, "f.txt", "new", kHour, true}},
       [](WorkerFixture& f, const std::string& remote, const std::string& local, const std::string& dot) {
         // The setting is called del_after_upload but works on the source of a download too: here
         // it is the server's file that goes. AddRule is called without an action, which gives a
         // download.
         f.AddRule(remote + dot + "*.txt", local).del_after_upload = true;
       }},
      {"mirror to the server, deleting",
       {{true, "f.txt", "old", kDays, true}, {true, "gone.txt", "stale", kDays}, {false, "f.txt", "new", kHour}},
       [](WorkerFixture& f, const std::string& remote, const std::string&, const std::string&) {
         // The local side is the master: the newer "f.txt" goes up, and "gone.txt", which exists
         // on the server only, is deleted there. Only the transfer is counted, so the summary says
         // 1 processed.
         AddSync(f, remote, profiles::stMirrorLocal);
       }},
      {"mirror to the local side, deleting",
       {{true, "f.txt", "new", kHour, true}, {false, "f.txt", "old", kDays}, {false, "gone.txt", "stale", kDays}},
       [](WorkerFixture& f, const std::string& remote, const std::string&, const std::string&) {
         // The reverse of the kind above, with the server as master: "f.txt" comes down, and the
         // "gone.txt" to be deleted is the local one.
         AddSync(f, remote, profiles::stMirrorRemote);
       }},
      {"two-way sync",
       {{true, "f.txt", "new", kHour, true},
        {true, "theirs.txt", "server's", kDays},
        {false, "f.txt", "old", kDays},
        {false, "mine.txt", "local", kDays}},
       [](WorkerFixture& f, const std::string& remote, const std::string&, const std::string&) {
         // Three files have work to do: "f.txt" comes down because the server's copy is newer,
         // "theirs.txt" comes down and "mine.txt" goes up because the other side lacks them. Hence
         // "3 processed" where all goes well.
         AddSync(f, remote, profiles::stMirrorBoth);
       }},
      // Copies closer than a server's clock may be off: the rule may have to learn the server's
      // clock first (by a probe file it writes and removes).
      // The second run meets a local edit made minutes after the server's copy: each run has
      // the server's clock to learn anew.
      {"two-way sync of copies minutes apart, twice",
       {{true, "f.txt", "new", kHour, true}, {false, "f.txt", "old", kHour + 20 * 60}},
       [](WorkerFixture& f, const std::string& remote, const std::string&, const std::string&) {
         // The server's copy is 60 minutes old and the local one 80. A gap of 20 minutes is less
         // than the hour or two a server's clock may be off, so the times alone do not tell which
         // is newer until that clock is known.
         AddSync(f, remote, profiles::stMirrorBoth);
       },
       2,
       [](const std::string& local, const std::string& dot) {
         // The edit made between the runs. The bytes are written first and the time set after, as
         // writing would leave the file dated now.
         testsupport::WriteFile(local + dot + "f.txt", "newest");
         // 3600 seconds back and 600 forward gives an age of 50 minutes, 10 minutes newer than the
         // server's copy was made. The second run must therefore send "newest" up, where the first
         // run had brought "new" down.
         SetFileTime(local + dot + "f.txt", time(nullptr) - kHour + 10 * 60);
       }},
      {"mirror to the server of copies minutes apart",
       {{true, "f.txt", "old", kHour + 20 * 60, true}, {false, "f.txt", "new", kHour}},
       [](WorkerFixture& f, const std::string& remote, const std::string&, const std::string&) {
         // Here the local copy is the newer one, 60 minutes against 80. Where the server's clock
         // cannot be learnt the rows expect no transfer at all: the file is counted as undecided
         // and the run ends as Failed.
         AddSync(f, remote, profiles::stMirrorLocal);
       }},
      // The explorer's save of an edited file (F4): a one-file rule naming the file on both sides,
      // overwriting, no comparison, no other name: a file the server would not let be written
      // fails and stays as it is.
      {"explorer save of an edit",
       {{true, "f.txt", "old", kDays, true}, {false, "f.txt", "edited", kHour}},
       [](WorkerFixture& f, const std::string& remote, const std::string& local, const std::string& dot) {
         // Both sides name the one file and no mask is used, so nothing else in the folders can be
         // touched by the save.
         profiles::CustomFtpRule& rule = f.AddRule(remote + dot + "f.txt", local + dot + "f.txt", profiles::rmUpload);
         rule.rule_number = 0;
         rule.initial_server_files = rule.ftp_server_files;
         // Without a temporary name the save writes to "f.txt" itself; the refusal of a server
         // that forbids this then reaches the user as a failure, and no second file appears.
         rule.use_temp_destination_file = false;
         // With this set, the rows for overwriting forbidden and for the file in use expect "old"
         // still whole on the server and 1 failed.
         rule.check_destination_writable = true;
       }},
  };
  return all;
}

// The counterpart of ConfigurationNamed() for the `rule` column, with the same guarantee about the
// reference.
const RuleKind& RuleKindNamed(const std::string& name) {
  for (const RuleKind& k : RuleKinds())
    if (k.name == name) return k;
  // Thrown for a name that no kind has, so a typo in the table cannot pass as a row that was
  // checked.
  throw std::runtime_error("no rule kind " + name);
}

// ---- Outcomes ----

// The user's files of one side as "name=bytes" separated by blanks, sorted by name; a row may name
// a file by a pattern ("f.*.txt=new": one file whose name the pattern matches), and "*" for bytes
// of any kind.
std::string Shown(const std::map<std::string, std::string>& files) {
  // A std::map runs through its keys in order, so the text is sorted without further work. The
  // files {f.txt: new, mine.txt: local} give "f.txt=new mine.txt=local".
  std::string text;
  for (const auto& [name, bytes] : files) text += (text.empty() ? "" : " ") + name + "=" + bytes;
  // An empty side is spelled as the rows spell it, so that the expected and the found line of a
  // failure can be compared by eye.
  return text.empty() ? "(none)" : text;
}

// Whether `files` are what `expected` says, each pattern matching exactly one file.
bool Matches(const std::map<std::string, std::string>& files, const std::string& expected, const std::string& dot) {
  // A working copy from which each matched file is struck off; what is left at the end is what the
  // row did not mention.
  std::map<std::string, std::string> left = files;
  // "(none)" is turned into an empty text: no word is read and only an empty side passes. Words
  // end at blanks, so neither the names nor the bytes in a row may contain one.
  std::istringstream words(expected == "(none)" ? "" : expected);
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    // The word is split at its first "=", and the prefix goes before the name part: "f.txt=new"
    // with the dot "." looks for ".f.txt" holding "new".
    const std::string pattern = dot + word.substr(0, equals), bytes = word.substr(equals + 1);
    // The loop does not stop at a match, so where several files fit a word the last one by name is
    // taken. With its flags at 0, fnmatch lets "*" match dots too, even a leading one; it returns
    // 0 for a match.
    auto found = left.end();
    for (auto it = left.begin(); it != left.end(); ++it)
      if (fnmatch(pattern.c_str(), it->first.c_str(), 0) == 0 && (bytes == "*" || it->second == bytes)) found = it;
    // The row promises a file that is not there, or that is there with other bytes.
    if (found == left.end()) return false;
    // Taken out so that one file cannot answer for two words. For "f.txt=old f.txt.*.txt=new" the
    // first word uses up "f.txt" and the second needs a further file, such as "f.txt.1.txt" with
    // "new" in it.
    left.erase(found);
  }
  // Files left over make the match fail, so a forgotten temporary file or clock probe is noticed.
  // The rows with DELE refused have to name the probe file for just this reason.
  return left.empty();
}

// The first run's summary line, as "P processed, F failed, S succeeded[, U undecided]: State".
std::string Summary(const std::string& log, int32_t state) {
  // Compiled once, as it is used for each row. The last group is optional because the line
  // mentions undecided files only in some runs.
  static const std::regex line(
      R"(is done\. Processed (\d+) file\(s\) Failed: (\d+) file\(s\), Success: (\d+) file\(s\)\.(?: Undecided: (\d+) file\(s\)\.)?)");
  std::smatch m;
  // Stands when the log holds no such line; no row expects this text, so the row fails.
  std::string text = "no summary";
  // regex_search stops at the first hit. The log covers all the runs of a row, so this is what
  // makes the summary the first run's.
  if (std::regex_search(log, m, line)) {
    text = m[1].str() + " processed, " + m[2].str() + " failed, " + m[3].str() + " succeeded";
    // Added only when the line had that part. "Processed 1 file(s) Failed: 0 file(s), Success: 1
    // file(s)." becomes "1 processed, 0 failed, 1 succeeded", with nothing about undecided files.
    if (m[4].matched) text += ", " + m[4].str() + " undecided";
  }
  // The end comes from the task state that RunRow() saw and not from the log line. A run that
  // reached neither final state, for which RunRow() returns -1, reads "no end".
  const char* end = state == profiles::tsSuccess ? "Success" : state == profiles::tsFailed ? "Failed" : "no end";
  return text + ": " + end;
}

// Runs the fixture's profile once on this machine's clock, which the servers' clocks are compared
// with, and returns the final task state (-1 when none came).
int32_t RunRow(WorkerFixture& f) {
  // Set up before the worker exists, so that it misses none of the states sent. Being declared
  // first, it is also destroyed last, after the worker that writes to the channel.
  RecordLog records(f.channel);
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  WorkerTestAccess::SeeUnwrittenBytes(worker, 0);
  // Set while the thread is not running yet; Start() comes after it, so the worker finds the
  // request from its first moment on.
  worker.SetRunNow(true);
  worker.Start();
  // A negative value stands for "not finished yet" in the loop below, which works as long as the
  // two final states are not negative.
  int32_t state = -1;
  // The steady clock is not moved by changes of the system time. The limit of two minutes turns a
  // run that hangs into a failed row and lets the rest of the table go on.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (state < 0 && std::chrono::steady_clock::now() < end) {
    // The states recorded so far are gone through again on each pass; states other than the two
    // final ones are passed over, as the task reports these on its way.
    for (int32_t s : records.States())
      if (s == profiles::tsSuccess || s == profiles::tsFailed) state = s;
    // A short pause between two looks keeps the wait from using up a processor; it is left out
    // once the result is there.
    if (state < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reached after a timeout as well, so the thread is told to stop before the objects it works
  // with go out of scope.
  worker.StopThread();
  return state;
}

// ---- The table ----

struct Row {
  // Has to equal the name of a Configuration. Rows of one configuration belong next to each other:
  // the server is replaced at each change, so mixing them would start the same server again and
  // again.
  std::string configuration;
  std::string rule;
  // Written as Shown() prints it and read by Matches(): words "name=bytes", names without the dot
  // prefix, patterns allowed, "(none)" for an empty side.
  std::string server;   // the user's files on the server after the run
  std::string local;    // and on the local side
  // Compared as a whole with what Summary() returns, so wording and punctuation have to be exactly
  // the same.
  std::string summary;  // what the rule's summary says
  // Where the run has more to say than its summary: a part of a line its log must hold.
  std::string log_part = "";
};

// The name of a row wherever one is needed: as the key of kAwaitingMend, in googletest's messages,
// and turned into a test name by TestName(). Example: "vsftpd / upload and delete".
std::string RowName(const Row& row) { return row.configuration + " / " + row.rule; }
// googletest finds this by the type of its argument and uses it to print the parameter. Without it
// a failing row would be shown as the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << RowName(row); }

// clang-format off
const std::vector<Row> kRows = {
    // vsftpd
    {"vsftpd", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"vsftpd", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // vsftpd, local time
    {"vsftpd, local time", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, local time", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, local time", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, local time", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, local time", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, local time", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, local time", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, local time", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"vsftpd, local time", "two-way sync of copies minutes apart, twice",
     "f.txt=new", "f.txt=newest", "0 processed, 0 failed, 0 succeeded, 1 undecided: Failed"},
    {"vsftpd, local time", "mirror to the server of copies minutes apart",
     "f.txt=old", "f.txt=new", "0 processed, 0 failed, 0 succeeded, 1 undecided: Failed"},
    {"vsftpd, local time", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // vsftpd, APPE refused
    {"vsftpd, APPE refused", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"vsftpd, APPE refused", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, APPE refused", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // vsftpd, MDTM refused
    {"vsftpd, MDTM refused", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, MDTM refused", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, MDTM refused", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, MDTM refused", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, MDTM refused", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, MDTM refused", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, MDTM refused", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, MDTM refused", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"vsftpd, MDTM refused", "two-way sync of copies minutes apart, twice",
     "f.txt=new", "f.txt=newest", "0 processed, 0 failed, 0 succeeded, 1 undecided: Failed"},
    {"vsftpd, MDTM refused", "mirror to the server of copies minutes apart",
     "f.txt=old", "f.txt=new", "0 processed, 0 failed, 0 succeeded, 1 undecided: Failed"},
    {"vsftpd, MDTM refused", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // vsftpd, SIZE refused
    {"vsftpd, SIZE refused", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"vsftpd, SIZE refused", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, SIZE refused", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // vsftpd, DELE refused
    {"vsftpd, DELE refused", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, DELE refused", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, DELE refused", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, DELE refused", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, DELE refused", "download and delete",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success",
     "f.txt not deleted: the server refused it: 550"},
    {"vsftpd, DELE refused", "mirror to the server, deleting",
     "f.txt=new gone.txt=stale", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success",
     "gone.txt not deleted: the server refused it: 550"},
    {"vsftpd, DELE refused", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, DELE refused", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"vsftpd, DELE refused", "two-way sync of copies minutes apart, twice",
     "f.txt=new quillbeck-clock-*.tmp=*", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, DELE refused", "mirror to the server of copies minutes apart",
     "f.txt=new quillbeck-clock-*.tmp=*", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, DELE refused", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // vsftpd, RNFR refused
    {"vsftpd, RNFR refused", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "upload over a file, keeping a backup", "f.txt=old", "f.txt=new",
     "1 processed, 1 failed, 0 succeeded: Failed"},
    {"vsftpd, RNFR refused", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"vsftpd, RNFR refused", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, RNFR refused", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // vsftpd, dot files hidden
    {"vsftpd, dot files hidden", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, dot files hidden", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, dot files hidden", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, dot files hidden", "upload and delete",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success",
     "[Error] Unable to delete source file! Source and destination file sizes is different."},
    {"vsftpd, dot files hidden", "download and delete",
     "f.txt=new", "(none)", "0 processed, 0 failed, 0 succeeded: Success"},
    {"vsftpd, dot files hidden", "mirror to the server, deleting",
     "f.txt=new gone.txt=stale", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, dot files hidden", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=old gone.txt=stale", "0 processed, 1 failed, 0 succeeded: Failed"},
    {"vsftpd, dot files hidden", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=old mine.txt=local", "2 processed, 1 failed, 1 succeeded: Failed"},
    {"vsftpd, dot files hidden", "two-way sync of copies minutes apart, twice",
     "f.txt=new", "f.txt=newest", "1 processed, 1 failed, 0 succeeded: Failed"},
    {"vsftpd, dot files hidden", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"vsftpd, dot files hidden", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // proftpd
    {"proftpd", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"proftpd", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // proftpd, AllowOverwrite off
    {"proftpd, AllowOverwrite off", "upload over a file, default rule",
     "f.txt=old f.txt.*.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "upload over a file, no temporary names",
     "f.txt=old", "f.txt=new", "1 processed, 1 failed, 0 succeeded: Failed"},
    {"proftpd, AllowOverwrite off", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "upload and delete",
     "f.txt=old f.txt.*.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "mirror to the server, deleting",
     "f.txt=old f.txt.*.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "two-way sync of copies minutes apart, twice",
     "f.txt=new f.txt.*.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "mirror to the server of copies minutes apart",
     "f.txt=old f.txt.*.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, AllowOverwrite off", "explorer save of an edit",
     "f.txt=old", "f.txt=edited", "1 processed, 1 failed, 0 succeeded: Failed"},
    // proftpd, TimesGMT off
    {"proftpd, TimesGMT off", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"proftpd, TimesGMT off", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"proftpd, TimesGMT off", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // pure-ftpd
    {"pure-ftpd", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"pure-ftpd", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // pure-ftpd -r
    {"pure-ftpd -r", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"pure-ftpd -r", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"pure-ftpd -r", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // sshd
    {"sshd", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"sshd", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"sshd", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // scripted, renames onto free names only
    {"scripted, renames onto free names only", "upload over a file, default rule",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "upload over a file, no temporary names",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "upload over a file, keeping a backup", "f.txt=new f.txt.*.bak=old", "f.txt=new",
     "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "upload and delete",
     "f.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "download and delete",
     "(none)", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "mirror to the server, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"scripted, renames onto free names only", "two-way sync of copies minutes apart, twice",
     "f.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "mirror to the server of copies minutes apart",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, renames onto free names only", "explorer save of an edit",
     "f.txt=edited", "f.txt=edited", "1 processed, 0 failed, 1 succeeded: Success"},
    // scripted, the file in use
    {"scripted, the file in use", "upload over a file, default rule",
     "f.txt=old f.txt.*.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, the file in use", "upload over a file, no temporary names",
     "f.txt=old", "f.txt=new", "1 processed, 1 failed, 0 succeeded: Failed"},
    {"scripted, the file in use", "upload over a file, keeping a backup", "f.txt=old", "f.txt=new",
     "1 processed, 1 failed, 0 succeeded: Failed"},
    {"scripted, the file in use", "upload and delete",
     "f.txt=old f.txt.*.txt=new", "(none)", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, the file in use", "download and delete",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success",
     "f.txt not deleted: the server refused it: 550"},
    {"scripted, the file in use", "mirror to the server, deleting",
     "f.txt=old f.txt.*.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, the file in use", "mirror to the local side, deleting",
     "f.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, the file in use", "two-way sync",
     "f.txt=new mine.txt=local theirs.txt=server's", "f.txt=new mine.txt=local theirs.txt=server's", "3 processed, 0 failed, 3 succeeded: Success"},
    {"scripted, the file in use", "two-way sync of copies minutes apart, twice",
     "f.txt=new f.txt.*.txt=newest", "f.txt=newest", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, the file in use", "mirror to the server of copies minutes apart",
     "f.txt=old f.txt.*.txt=new", "f.txt=new", "1 processed, 0 failed, 1 succeeded: Success"},
    {"scripted, the file in use", "explorer save of an edit",
     "f.txt=old", "f.txt=edited", "1 processed, 1 failed, 0 succeeded: Failed"},
};
// clang-format on

class ServerConfigurations : public testing::TestWithParam<Row> {
 protected:
  // This machine in UTC, whatever zone the machine running the tests is in: the servers on their
  // own clock are in kServerZone, an hour or two away.
  static void SetUpTestSuite() { zone_ = std::make_unique<ZoneGuard>("UTC"); }
  // Runs once after the last row. The server goes first, while the zone it was used under is still
  // set, and only then does the machine's own zone come back.
  static void TearDownTestSuite() {
    server_.reset();
    // The name has to go together with the server. If it stayed, a repeated run of the suite could
    // find its name unchanged in ServerFor() and use a server that is no longer there.
    server_name_.clear();
    zone_.reset();
  }
  // The row's server: the one running, or a new one where the configuration changed.
  static TableServer& ServerFor(const std::string& configuration) {
    // Empty at the start, which no configuration is called, so the first row always starts a
    // server. Later rows of the same configuration find the names equal and share it.
    if (server_name_ != configuration) {
      // The old server is given up before the new one starts, so at no time do two of them run
      // side by side.
      server_.reset();
      server_name_ = configuration;
      server_ = ConfigurationNamed(configuration).start();
    }
    return *server_;
  }
  // Static like the members below, because googletest makes a new fixture object for each row
  // while zone and server have to outlast them.
  static inline std::unique_ptr<ZoneGuard> zone_;
  static inline std::unique_ptr<TableServer> server_;
  static inline std::string server_name_;
  // Counts on over all the servers and is never set back, so no two rows get the same folder. What
  // one row leaves behind, such as files the server refused to delete, cannot disturb the next.
  static inline int folders_ = 0;
};

TEST_P(ServerConfigurations, Row) {
  const Row& row = GetParam();
  // Comes before anything else, so a marked row starts no server. GTEST_SKIP returns from the test
  // at once and gives the known fault as the reason.
  if (auto mark = kAwaitingMend.find(RowName(row)); mark != kAwaitingMend.end()) GTEST_SKIP() << mark->second;
  // Both look-ups throw for an unknown name, so a misspelt row fails here, before the running
  // server is replaced.
  const Configuration& configuration = ConfigurationNamed(row.configuration);
  const RuleKind& kind = RuleKindNamed(row.rule);
  TableServer& server = ServerFor(row.configuration);
  const std::string folder = "row" + std::to_string(++folders_);
  const std::string& dot = configuration.dot;

  // New for each row: local folder, profile and log start out empty, and only the server is
  // carried over from the row before.
  WorkerFixture f;
  server.Use(f);
  // Read once for all the files of the row. Ages of 60 and 80 minutes then lie exactly 1200
  // seconds apart, however long it takes to write the files.
  const time_t now = time(nullptr);
  server.MakeFolder(folder);
  for (const StartFile& file : kind.files) {
    if (file.on_server) {
      server.Put(folder, dot + file.name, file.bytes, now - file.age);
      // After Put(), as another program can hold only a file that exists. Files the run itself
      // uploads are not held.
      if (file.held) server.Hold(folder, dot + file.name);
    } else {
      testsupport::WriteFile(f.local + dot + file.name, file.bytes);
      // The local side follows the same order as the server's: content first, then the age.
      SetFileTime(f.local + dot + file.name, now - file.age);
    }
  }
  // Added when the server is set and the files are in place, and before the worker is built from
  // the profile.
  kind.add(f, server.Remote(folder), f.local, dot);
  // Kept from the first run only, to go with the summary, which is the first run's too.
  const int32_t state = RunRow(f);
  // Starts at 1 because one run is already done: a kind with one run skips the loop, one with two
  // goes through it once. The later runs' states are dropped; what they did is judged by the files
  // alone.
  for (int run = 1; run < kind.runs; ++run) {
    kind.between(f.local, dot);
    RunRow(f);
  }
  // Read after the last run, so `log_part` may come from any of them, while Summary() picks out
  // the first.
  const std::string log = f.Log();

  const std::map<std::string, std::string> on_server = server.Files(folder);
  const std::map<std::string, std::string> on_local = FilesOnDisk(f.local);
  const std::string summary = Summary(log, state);
  // Four checks are joined into one, so that a failure gives a single message with everything in
  // it. An empty `log_part` is found at position 0 of any log, so rows without one pass that
  // check.
  const bool as_expected = Matches(on_server, row.server, dot) && Matches(on_local, row.local, dot) &&
                           summary == row.summary && log.find(row.log_part) != std::string::npos;
  // Shows what was expected above what was found in the same notation, followed by the whole log,
  // so that a failure can be studied without running the server again.
  EXPECT_TRUE(as_expected) << "expected: server " << row.server << "; local " << row.local << "; " << row.summary
                           << (row.log_part.empty() ? "" : "; the log holds \"" + row.log_part + "\"")
                           << "\nfound:    server " << Shown(on_server) << "; local " << Shown(on_local) << "; "
                           << summary << "\n"
                           << log;
}

// googletest accepts only letters, digits and underscores in such a name, and no name twice.
// "vsftpd / upload and delete" becomes "vsftpd___upload_and_delete", so two rows must differ in
// more than their punctuation.
std::string TestName(const testing::TestParamInfo<Row>& info) {
  std::string name;
  // isalnum is undefined for negative values, and a plain char may be negative, hence the cast.
  for (char c : RowName(info.param)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The rows become tests in the order of the table, which keeps those of one configuration together
// and lets them share its server.
INSTANTIATE_TEST_SUITE_P(Table, ServerConfigurations, testing::ValuesIn(kRows), TestName);

// A mark that names no row (a row renamed, a typo) would skip nothing and wait for nothing.
TEST(ServerConfigurationMarks, EachNamesARowOfTheTable) {
  // With no marks there is nothing to go through and the test passes. Otherwise each key has to
  // equal a RowName() exactly, blanks around the slash included.
  for (const auto& [name, fault] : kAwaitingMend)
    EXPECT_TRUE(std::any_of(kRows.begin(), kRows.end(), [&](const Row& row) { return RowName(row) == name; })) << name;
}

}  // namespace
