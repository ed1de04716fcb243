// Building the transfer queue of a 20,000-file remote tree over loopback FTP, FTPS (explicit TLS)
// and SFTP, timed against lftp's "mirror --dry-run" of the same tree in the same run, and the peak
// memory our queue build takes (the process's peak resident size during the build, over what it
// held before; the peak is reset first through /proc/self/clear_refs).
// Ours is timed from connecting (login included) to the disconnect, lftp from its process start to
// its exit (no shell between); pairs alternate, and a time counts only when the side found exactly
// the files of the tree, by name (queue entries, lftp's "get" lines). Medians and the min-max of
// per-pair ratios (bench/BenchSupport.h). lftp: its defaults, plus for FTPS the test CA and TLS
// required, for SFTP an ssh command line naming the fixture's known_hosts (strict checking).
//
//   bench_queue_build [folders=100] [files per folder=200] [pairs=5]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/runner/NotifyChannel.h"
#include "engine/runner/ThreadCBCB.h"
#include "engine/runner/tests/WorkerTestAccess.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace fs = std::filesystem;

namespace {

using Seconds = std::chrono::duration<double>;

using Names = std::set<std::string>;  // files found, relative to the tree's root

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

// The names of the tree MakeTree writes.
Names TreeNames(int folders, int files) {
  Names names;
  for (int d = 0; d < folders; ++d)
    for (int f = 0; f < files; ++f) names.insert("d" + std::to_string(d) + "/f" + std::to_string(f) + ".dat");
  return names;
}

// The peak memory of each of our queue builds, MiB over what the process held before it.
std::vector<double> build_peaks;

// Our queue builder on a fresh session: seconds taken and the files queued.
std::pair<double, Names> BuildOurs(profiles::CustomFtpServer profile, const std::string& data_folder,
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
  std::unique_ptr<TBaseTransport>& transport = WorkerTestAccess::Transport(worker);
  profiles::CustomFtpServer& own = WorkerTestAccess::Profile(worker);
  transport = runner::RealTransportFactory()(profile.protocol_type);
  transport->data_folder = data_folder;
  transport->on_log = [](int32_t, const std::string&) {};
  transport->ApplyServerSettings(&own);
  const auto start = std::chrono::steady_clock::now();
  if (!transport->Connect()) {
    std::fprintf(stderr, "connect failed: %s\n", transport->GetLastReplyText().c_str());
    return {-1, {}};
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts again from here
  const long before = bench::StatusKiB("VmRSS");
  RuleRun run(own.rules[0], 0, remote, std::string());
  worker.BuildTransferQueue(run, own.rules[0], remote, local);
  transport->Disconnect();
  const double taken = Seconds(std::chrono::steady_clock::now() - start).count();
  build_peaks.push_back((bench::StatusKiB("VmHWM") - before) / 1024.0);
  Names names;
  for (size_t i = 0; i < run.queue.size(); ++i) {
    const std::string path = run.queue[i].RemotePath();
    names.insert(path.substr(std::min(path.size(), remote.size())));
  }
  return {taken, names};
}

// Seconds taken and the files lftp would fetch (each "get" line's source, after "/tree/").
std::pair<double, Names> TimeLftp(const std::string& script) {
  const auto start = std::chrono::steady_clock::now();
  const auto r = testsupport::RunCommand({"lftp", "-c", script});
  const double taken = Seconds(std::chrono::steady_clock::now() - start).count();
  Names names;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("get ", 0) != 0) continue;
    const std::string source = line.substr(line.rfind(' ') + 1);
    if (const size_t at = source.find("/tree/"); at != std::string::npos) names.insert(source.substr(at + 6));
  }
  if (names.empty()) std::fprintf(stderr, "lftp: %s\n", r.output.substr(0, 400).c_str());
  return {r.exitCode == 0 ? taken : -1, names};
}

// One pair side: seconds, or -1 unless exactly the `expected` files were found.
double Checked(const std::pair<double, Names>& run, const Names& expected, const char* who) {
  if (run.first >= 0 && run.second == expected) return run.first;
  size_t missing = 0;
  for (const auto& name : expected) missing += run.second.count(name) == 0;
  std::fprintf(stderr, "%s: %zu of %zu files missing, %zu found in all\n", who, missing, expected.size(),
               run.second.size());
  return -1;
}

// Prints the peak memory of the queue builds since the last call.
void ReportPeaks(const char* what) {
  if (build_peaks.empty()) return;
  const auto [lo, hi] = std::minmax_element(build_peaks.begin(), build_peaks.end());
  std::printf("%-20s our build's peak memory median %.1f MiB (%.1f-%.1f), %zu builds\n", what,
              bench::Median(build_peaks), *lo, *hi, build_peaks.size());
  std::fflush(stdout);
  build_peaks.clear();
}

}  // namespace

int main(int argc, char** argv) {
  const int folders = argc > 1 ? std::atoi(argv[1]) : 100;
  const int files = argc > 2 ? std::atoi(argv[2]) : 200;
  const int pairs = std::max(argc > 3 ? std::atoi(argv[3]) : 5, 5);
  const Names expected = TreeNames(folders, files);
  testsupport::TempDir work("quilbench");
  const std::string data_folder = (work.path() / "data").string() + "/";
  fs::create_directories(data_folder + "LOG");
  const std::string local = (work.path() / "local").string() + "/";
  fs::create_directories(local);
  std::printf("tree: %d folders x %d files = %d files\n", folders, files, folders * files);

  for (auto tls : {testsupport::FtpTls::None, testsupport::FtpTls::Explicit}) {
    auto server = testsupport::VsftpdServer::Start(tls);
    MakeTree(server->root(), folders, files);
    profiles::CustomFtpServer profile;
    profile.server_ip = "127.0.0.1";
    profile.server_port = server->port();
    profile.server_user_name = server->user();
    profile.server_user_password = server->password();
    profile.protocol_type = tls == testsupport::FtpTls::None ? profiles::ptFtp : profiles::ptFtpsExplicit;
    if (tls != testsupport::FtpTls::None) {
      // Trust the test server's certificate for this host and port.
      std::string fingerprint =
          Run("openssl x509 -noout -fingerprint -sha256 -in " + testsupport::TestPki::Get().serverCert.string());
      fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
      while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r')) fingerprint.pop_back();
      std::ofstream(data_folder + "tkcerts.dat") << "127.0.0.1:" << server->port() << " " << fingerprint << "\n";
    }
    const std::string open =
        "open -u " + server->user() + "," + server->password() + " -p " + std::to_string(server->port()) + " 127.0.0.1";
    const std::string settings = tls == testsupport::FtpTls::None
                                     ? ""
                                     : "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file " +
                                           testsupport::TestPki::Get().caCert.string() + "; ";
    bench::Report(tls == testsupport::FtpTls::None ? "FTP queue" : "FTPS queue", "lftp",
                  bench::PairedRuns(
                      pairs, [&] { return Checked(BuildOurs(profile, data_folder, local), expected, "ours"); },
                      [&] {
                        return Checked(TimeLftp(settings + open + "; mirror --dry-run /tree " + local + "lftp"),
                                       expected, "lftp");
                      }));
    ReportPeaks(tls == testsupport::FtpTls::None ? "FTP queue" : "FTPS queue");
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
    const std::string connect =
        "set sftp:connect-program \"ssh -a -x -o UserKnownHostsFile=" + server->knownHosts().string() +
        " -o StrictHostKeyChecking=yes\"; ";
    const std::string script = connect + "open -u " + server->user() + "," + server->password() +
                               " sftp://127.0.0.1:" + std::to_string(server->port()) + "; mirror --dry-run " + tree +
                               " " + local + "lftp";
    bench::Report(
        "SFTP queue", "lftp",
        bench::PairedRuns(
            pairs, [&] { return Checked(BuildOurs(profile, data_folder, local, tree + "/"), expected, "ours"); },
            [&] { return Checked(TimeLftp(script), expected, "lftp"); }));
    ReportPeaks("SFTP queue");
  }
  return 0;
}
