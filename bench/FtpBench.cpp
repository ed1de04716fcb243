// FTP/FTPS throughput and many-files benchmark against peer tools on the same loopback server:
//   - download and upload of one large file (default 1 GiB): our transport against curl,
//     over plain FTP and explicit FTPS (vsftpd, TLS session reuse required);
//   - a folder of many small files (default 2,000): listing plus download of every file, our
//     transport against lftp's mirror (plain FTP only: lftp cannot serve vsftpd's required TLS
//     session reuse).
// Both sides are timed alike: ours from creating the transport (connect and login included) to
// its disconnect, the peers from their process start to their exit. Neither syncs a downloaded
// file at its end (the task runner does that before the file takes its name); ours takes it on
// to the disk while it arrives. Pairs alternate (at least five) and every output is checked
// (names, sizes, content hash) before a time counts; the median and min-max of the per-pair
// ratios are printed (bench/BenchSupport.h). Peers: curl with -u, --ssl-reqd and --cacert;
// lftp's defaults plus net:max-retries 1.
// Usage: ftp_bench [size-MiB] [file-count] [pairs=5]. Needs root (the fixture's test user).
// bench/run-ftp-bench.sh builds it as the build users run is made (the default preset).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "bench/BenchSupport.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/FTPTransport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTls;

void WritePattern(const fs::path& file, int64_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 4093);
  for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size())) {
    out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, block.size())));
  }
}

std::unique_ptr<TFTPTransport> Connect(const testsupport::FtpServer& server, FtpTls tls) {
  profiles::CustomFtpServer p;
  p.server_ip = server.host();
  p.server_port = server.port();
  p.server_user_name = server.user();
  p.server_user_password = server.password();
  p.protocol_type = tls == FtpTls::None ? 0 : 1;
  p.detailed_log = false;
  p.socket_timeout = 60;
  auto t = std::make_unique<TFTPTransport>(false);
  t->on_log = [](int32_t, const std::string& line) {
    if (line.find("[Error]") != std::string::npos) fprintf(stderr, "%s\n", line.c_str());
  };
  t->ApplyServerSettings(&p);
  if (!t->Connect()) return nullptr;
  t->SetTransferType(true);
  return t;
}

std::vector<std::string> CurlBase(const testsupport::FtpServer& server, FtpTls tls) {
  std::vector<std::string> argv{"curl", "-sS", "-u", server.user() + ":" + server.password()};
  if (tls != FtpTls::None) argv.insert(argv.end(), {"--ssl-reqd", "--cacert", server.caCert().string()});
  return argv;
}

// Our side of a pair: a fresh session, `work` on it, disconnect; seconds, or -1 when it failed.
double Ours(const testsupport::FtpServer& server, FtpTls tls, const std::function<bool(TFTPTransport&)>& work) {
  const auto start = bench::Clock::now();
  auto t = Connect(server, tls);
  if (!t || !work(*t)) return -1;
  t->Disconnect();
  return bench::SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? atoll(argv[1]) : 1024;
  const int files = argc > 2 ? atoi(argv[2]) : 2000;
  const int pairs = std::max(argc > 3 ? atoi(argv[3]) : 5, 5);
  setenv("SSL_CERT_FILE", testsupport::TestPki::Get().caCert.c_str(), 1);
  testsupport::TempDir local("ftpbench");
  const fs::path down = local / "down", up = local / "up.bin";
  WritePattern(up, mib << 20);
  std::map<std::string, bench::FileDigest> big{{"big.bin", {static_cast<uintmax_t>(mib << 20), bench::HashFile(up)}}};

  for (FtpTls tls : {FtpTls::None, FtpTls::Explicit}) {
    const std::string mode = tls == FtpTls::None ? "FTP" : "FTPS";
    auto server = testsupport::VsftpdServer::Start(tls);
    server->PutFile("big/big.bin", "");
    fs::copy_file(up, server->root() / "big" / "big.bin", fs::copy_options::overwrite_existing);
    server->PutFile("up/.keep", "");
    const fs::path upFolder = server->root() / "up";
    fs::remove(upFolder / ".keep");
    const std::string url = server->url();
    sync();  // the files just written must not be flushed during the measurements

    auto clearDown = [&] {
      std::error_code ec;
      fs::remove_all(down, ec);
      fs::create_directories(down);
    };
    auto clearUp = [&] {
      for (auto& e : fs::directory_iterator(upFolder)) fs::remove(e.path());
    };
    auto ours_down = [&] {
      clearDown();
      const double t = Ours(*server, tls, [&](TFTPTransport& t) {
        t.transfer_size = mib << 20;
        return t.DownloadFile("/big/big.bin", (down / "big.bin").string(), false) == 0;
      });
      return t >= 0 && bench::SameTree(big, down, "ours") ? t : -1;
    };
    auto curl_down = [&] {
      clearDown();
      auto curl = CurlBase(*server, tls);
      curl.insert(curl.end(), {"-o", (down / "big.bin").string(), url + "big/big.bin"});
      const double t = bench::TimedCommand(curl);
      return t >= 0 && bench::SameTree(big, down, "curl") ? t : -1;
    };
    bench::Report(mode + " download", "curl", bench::PairedRuns(pairs, ours_down, curl_down), static_cast<double>(mib));
    auto ours_up = [&] {
      clearUp();
      const double t = Ours(*server, tls, [&](TFTPTransport& t) {
        t.transfer_size = mib << 20;
        return t.UploadFile(up.string(), "/up/big.bin", false, 0) == 0;
      });
      return t >= 0 && bench::SameTree(big, upFolder, "ours") ? t : -1;
    };
    auto curl_up = [&] {
      clearUp();
      auto curl = CurlBase(*server, tls);
      curl.insert(curl.end(), {"-T", up.string(), url + "up/big.bin"});
      const double t = bench::TimedCommand(curl);
      return t >= 0 && bench::SameTree(big, upFolder, "curl") ? t : -1;
    };
    bench::Report(mode + " upload", "curl", bench::PairedRuns(pairs, ours_up, curl_up), static_cast<double>(mib));
    fs::remove_all(server->root() / "big");
    if (tls != FtpTls::None) {
      printf("%-34s lftp cannot serve vsftpd's required TLS session reuse: no ratio\n", (mode + " many files").c_str());
      continue;
    }

    // Many small files: listing plus every file, one session.
    for (int i = 0; i < files; ++i) {
      server->PutFile("many/f" + std::to_string(i) + ".txt", std::string(1024 + (i * 37) % 3072, 'a' + i % 26));
    }
    const auto many = bench::TreeDigest(server->root() / "many");
    auto ours_many = [&] {
      clearDown();
      const double t = Ours(*server, tls, [&](TFTPTransport& t) {
        if (t.ChangeDirectory("/many") != 1 || !t.ListDirectory("/many", "LIST", false)) return false;
        for (int i = 0; i < t.GetListingCount(); ++i) {
          if (t.ListingItemIsDir(i)) continue;
          const std::string name = t.ListingItemName(i);
          t.transfer_size = t.ListingItemSize(i);
          if (t.DownloadFile("/many/" + name, (down / name).string(), false) != 0) return false;
        }
        return true;
      });
      return t >= 0 && bench::SameTree(many, down, "ours") ? t : -1;
    };
    const std::vector<std::string> lftp{
        "lftp",
        "-u",
        server->user() + "," + server->password(),
        "-p",
        std::to_string(server->port()),
        "-e",
        "set net:max-retries 1; mirror /many " + (local / "lftp-many").string() + "; quit",
        server->host()};
    auto lftp_many = [&] {
      std::error_code ec;
      fs::remove_all(local / "lftp-many", ec);
      const double t = bench::TimedCommand(lftp);
      return t >= 0 && bench::SameTree(many, local / "lftp-many", "lftp") ? t : -1;
    };
    bench::Report(mode + " " + std::to_string(files) + " files", "lftp",
                  bench::PairedRuns(pairs, ours_many, lftp_many));
  }
  return 0;
}
