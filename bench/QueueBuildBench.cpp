// Building the transfer queue of a 20,000-file remote tree over loopback FTP, FTPS (explicit TLS)
// and SFTP, timed against lftp's "mirror --dry-run" of the same tree in the same run.
// Ours is timed from connecting (login included) to the disconnect, lftp from its process start to
// its exit; pairs alternate, and a time counts only when the side found every file of the tree
// (queue entries, lftp's "get" lines). Medians and the min-max of per-pair ratios
// (bench/BenchSupport.h). lftp: its defaults plus the test CA and TLS required for FTPS.
//
//   bench_queue_build [folders=100] [files per folder=200] [pairs=5]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/runner/NotifyChannel.h"
#include "engine/runner/ThreadCBCB.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace fs = std::filesystem;

namespace {

using Seconds = std::chrono::duration<double>;

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Files under root/tree: `folders` folders of `files` small files each.
void MakeTree(const fs::path& root, int folders, int files) {
  for (int d = 0; d < folders; ++d) {
    const fs::path folder = root / "tree" / ("d" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < files; ++f) std::ofstream(folder / ("f" + std::to_string(f) + ".dat")) << f;
  }
}

// Our queue builder on a fresh session: seconds taken and entries queued.
std::pair<double, size_t> BuildOurs(profiles::CustomFtpServer profile, const std::string& data_folder,
                                    const std::string& local, const std::string& remote = "/tree/") {
  profile.detailed_log = false;
  profile.server_log_file_name = "bench.log";
  profiles::CustomFtpRule rule;
  rule.rule_state = true;
  rule.ftp_server_files = remote;
  rule.local_host_files = local;
  rule.sync_subfolder_level = 1;
  profile.rules.push_back(rule);
  profile.server_rule_cout = 1;
  NotifyChannel channel(false);
  TzeFTPClientThread worker(0, profile, data_folder, channel);
  worker.transport = runner::RealTransportFactory()(profile.protocol_type);
  worker.transport->data_folder = data_folder;
  worker.transport->on_log = [](int32_t, const std::string&) {};
  worker.transport->ApplyServerSettings(worker.profile.get());
  const auto start = std::chrono::steady_clock::now();
  if (!worker.transport->Connect()) {
    std::fprintf(stderr, "connect failed: %s\n", worker.transport->GetLastReplyText().c_str());
    return {-1, 0};
  }
  worker.transfer_queue = std::make_unique<TransferQueue>();
  worker.BuildTransferQueue(worker.profile->rules[0], remote, local);
  worker.transport->Disconnect();
  return {Seconds(std::chrono::steady_clock::now() - start).count(), worker.transfer_queue->size()};
}

// Seconds taken and the number of files lftp would fetch.
std::pair<double, size_t> TimeLftp(const std::string& script) {
  const auto start = std::chrono::steady_clock::now();
  const std::string out = Run("lftp -c '" + script + "' 2>&1");
  const double taken = Seconds(std::chrono::steady_clock::now() - start).count();
  size_t gets = 0;
  for (size_t pos = out.find("get "); pos != std::string::npos; pos = out.find("get ", pos + 4)) ++gets;
  if (gets == 0) std::fprintf(stderr, "lftp: %s\n", out.substr(0, 400).c_str());
  return {taken, gets};
}

// One pair side: seconds, or -1 unless every one of `expected` files was found.
double Counted(std::pair<double, size_t> run, size_t expected, const char* who) {
  if (run.first >= 0 && run.second == expected) return run.first;
  std::fprintf(stderr, "%s found %zu of %zu files\n", who, run.second, expected);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int folders = argc > 1 ? std::atoi(argv[1]) : 100;
  const int files = argc > 2 ? std::atoi(argv[2]) : 200;
  const int pairs = std::max(argc > 3 ? std::atoi(argv[3]) : 5, 1);
  const size_t expected = static_cast<size_t>(folders) * static_cast<size_t>(files);
  testsupport::TempDir work("quilbench");
  const std::string data_folder = (work.path() / "data").string() + "/";
  fs::create_directories(data_folder + "LOG");
  const std::string local = (work.path() / "local").string() + "/";
  fs::create_directories(local);
  std::printf("tree: %d folders x %d files = %d files\n", folders, files, folders * files);

  for (auto tls : {testsupport::FtpTls::None, testsupport::FtpTls::Explicit}) {
    auto server = testsupport::VsftpdServer::Start(tls);
    MakeTree(server->root(), folders, files);
    Run("chown -R " + std::to_string(getuid()) + " /dev/null");  // nothing to do: vsftpd reads as its user
    profiles::CustomFtpServer profile;
    profile.server_ip = "127.0.0.1";
    profile.server_port = server->port();
    profile.server_user_name = server->user();
    profile.server_user_password = server->password();
    profile.protocol_type = tls == testsupport::FtpTls::None ? profiles::ptFtp : profiles::ptFtpsExplicit;
    if (tls != testsupport::FtpTls::None) {
      // Trust the test server's certificate for this host and port.
      std::string fingerprint = Run("openssl x509 -noout -fingerprint -sha256 -in " +
                                    testsupport::TestPki::Get().serverCert.string());
      fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
      while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r')) fingerprint.pop_back();
      std::ofstream(data_folder + "tkcerts.dat") << "127.0.0.1:" << server->port() << " " << fingerprint << "\n";
    }
    const std::string open = "open -u " + server->user() + "," + server->password() + " -p " +
                             std::to_string(server->port()) + " 127.0.0.1";
    const std::string settings = tls == testsupport::FtpTls::None
                                     ? ""
                                     : "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file " +
                                           testsupport::TestPki::Get().caCert.string() + "; ";
    bench::Report(tls == testsupport::FtpTls::None ? "FTP queue" : "FTPS queue", "lftp",
                  bench::PairedRuns(
                      pairs, [&] { return Counted(BuildOurs(profile, data_folder, local), expected, "ours"); },
                      [&] {
                        return Counted(TimeLftp(settings + open + "; mirror --dry-run /tree " + local + "lftp"),
                                       expected, "lftp");
                      }));
  }

  {
    auto server = testsupport::SshServer::Start();
    MakeTree(server->root(), folders, files);
    fs::copy_file(server->knownHosts(), data_folder + "tkstorage.dat", fs::copy_options::overwrite_existing);
    profiles::CustomFtpServer profile;
    profile.server_ip = "127.0.0.1";
    profile.server_port = server->port();
    profile.server_user_name = server->user();
    profile.server_user_password = server->password();
    profile.protocol_type = profiles::ptSftp;
    const std::string tree = (server->root() / "tree").string();
    const std::string connect = "set sftp:connect-program \"ssh -a -x -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null\"; ";
    const std::string script = connect + "open -u " + server->user() + "," + server->password() + " sftp://127.0.0.1:" +
                               std::to_string(server->port()) + "; mirror --dry-run " + tree + " " + local + "lftp";
    bench::Report("SFTP queue", "lftp",
                  bench::PairedRuns(
                      pairs, [&] { return Counted(BuildOurs(profile, data_folder, local, tree + "/"), expected, "ours"); },
                      [&] { return Counted(TimeLftp(script), expected, "lftp"); }));
  }
  return 0;
}
