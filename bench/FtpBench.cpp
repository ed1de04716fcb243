// FTP/FTPS throughput and many-files benchmark against peer tools on the same loopback server:
//   - download and upload of one large file (default 1 GiB): our transport against curl,
//     over plain FTP and explicit FTPS (vsftpd, TLS session reuse required);
//   - a folder of many small files (default 2,000): listing plus download of every file, our
//     transport against lftp's mirror.
// Usage: ftp_bench [size-MiB] [file-count]. Prints one line per measurement and the ratios.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/FTPTransport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtpTls;

double Seconds(const std::function<bool()>& run, bool* ok) {
  const auto begin = std::chrono::steady_clock::now();
  *ok = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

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
  if (!t->Connect()) {
    fprintf(stderr, "cannot connect\n");
    exit(1);
  }
  t->SetTransferType(true);
  return t;
}

std::vector<std::string> CurlBase(const testsupport::FtpServer& server, FtpTls tls) {
  std::vector<std::string> argv{"curl", "-sS", "-u", server.user() + ":" + server.password()};
  if (tls != FtpTls::None) argv.insert(argv.end(), {"--ssl-reqd", "--cacert", server.caCert().string()});
  return argv;
}

bool Run(const std::vector<std::string>& argv) {
  testsupport::RunOptions options;
  options.timeout = std::chrono::minutes(10);
  auto r = testsupport::RunCommand(argv, options);
  if (r.exitCode != 0) fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.output.c_str());
  return r.exitCode == 0;
}

void Report(const char* what, double ours, double peer, const char* peer_name, double mib) {
  if (mib > 0) {
    printf("%-28s ours %7.2f s %8.1f MiB/s | %-5s %7.2f s %8.1f MiB/s | ours/peer throughput %5.1f%%\n", what, ours,
           mib / ours, peer_name, peer, mib / peer, 100.0 * peer / ours);
  } else {
    printf("%-28s ours %7.2f s | %-5s %7.2f s | ours/peer time %5.1f%%\n", what, ours, peer_name, peer,
           100.0 * ours / peer);
  }
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? atoll(argv[1]) : 1024;
  const int files = argc > 2 ? atoi(argv[2]) : 2000;
  setenv("SSL_CERT_FILE", testsupport::TestPki::Get().caCert.c_str(), 1);
  testsupport::TempDir local("ftpbench");

  for (FtpTls tls : {FtpTls::None, FtpTls::Explicit}) {
    const char* mode = tls == FtpTls::None ? "FTP" : "FTPS";
    auto server = testsupport::VsftpdServer::Start(tls);
    server->PutFile("big.bin", "");
    WritePattern(server->root() / "big.bin", mib << 20);
    WritePattern(local / "up.bin", mib << 20);
    const std::string url = server->url();
    bool ok1 = false, ok2 = false;

    sync();  // the files just written must not be flushed during the measurements
    auto t = Connect(*server, tls);
    t->transfer_size = mib << 20;
    // Best of three, ours and the peer taking turns, so neither pays for the other's leftovers.
    double ours_down = 1e9, curl_down = 1e9, ours_up = 1e9, curl_up = 1e9;
    for (int round = 0; round < 3; ++round) {
      ours_down = std::min(ours_down, Seconds([&] { return t->DownloadFile("/big.bin", (local / "ours.bin").string(), false) == 0; }, &ok1));
      auto curl = CurlBase(*server, tls);
      curl.insert(curl.end(), {"-o", (local / "curl.bin").string(), url + "big.bin"});
      curl_down = std::min(curl_down, Seconds([&] { return Run(curl); }, &ok2));
      if (!ok1 || !ok2 || fs::file_size(local / "ours.bin") != fs::file_size(server->root() / "big.bin")) {
        fprintf(stderr, "%s download failed\n", mode);
        return 1;
      }
      fs::remove(local / "ours.bin");
      fs::remove(local / "curl.bin");
      sync();

      ours_up = std::min(ours_up, Seconds([&] { return t->UploadFile((local / "up.bin").string(), "/ours-up.bin", false, 0) == 0; }, &ok1));
      curl = CurlBase(*server, tls);
      curl.insert(curl.end(), {"-T", (local / "up.bin").string(), url + "curl-up.bin"});
      curl_up = std::min(curl_up, Seconds([&] { return Run(curl); }, &ok2));
      if (!ok1 || !ok2 || fs::file_size(server->root() / "ours-up.bin") != static_cast<uintmax_t>(mib << 20)) {
        fprintf(stderr, "%s upload failed\n", mode);
        return 1;
      }
      fs::remove(server->root() / "ours-up.bin");
      fs::remove(server->root() / "curl-up.bin");
      sync();
    }
    Report((std::string(mode) + " download").c_str(), ours_down, curl_down, "curl", static_cast<double>(mib));
    Report((std::string(mode) + " upload").c_str(), ours_up, curl_up, "curl", static_cast<double>(mib));
    fs::remove(server->root() / "big.bin");
    t->Disconnect();

    // Many small files: listing plus every file, one connection.
    for (int i = 0; i < files; ++i) {
      server->PutFile("many/f" + std::to_string(i) + ".txt", std::string(1024 + (i * 37) % 3072, 'a' + i % 26));
    }
    fs::create_directories(local / "ours-many");
    t = Connect(*server, tls);
    const double ours_many = Seconds(
        [&] {
          if (t->ChangeDirectory("/many") != 1 || !t->ListDirectory("/many", "LIST", false)) return false;
          for (int i = 0; i < t->GetListingCount(); ++i) {
            if (t->ListingItemIsDir(i)) continue;
            const std::string name = t->ListingItemName(i);
            t->transfer_size = t->ListingItemSize(i);
            if (t->DownloadFile("/many/" + name, (local / "ours-many" / name).string(), false) != 0) return false;
          }
          return true;
        },
        &ok1);
    std::string lftp_settings = "set net:max-retries 1; set xfer:clobber on; ";
    lftp_settings += tls == FtpTls::None ? "set ftp:ssl-allow no; "
                                         : "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file " +
                                               server->caCert().string() + "; ";
    const std::vector<std::string> lftp{"lftp", "-u", server->user() + "," + server->password(), "-p",
                                        std::to_string(server->port()), "-e",
                                        lftp_settings + "mirror /many " + (local / "lftp-many").string() + "; quit",
                                        server->host()};
    const double lftp_many = Seconds([&] { return Run(lftp); }, &ok2);
    size_t count = 0;
    for (auto& e : fs::directory_iterator(local / "lftp-many")) count += e.is_regular_file();
    if (!ok1 || !ok2 || count != static_cast<size_t>(files)) {
      fprintf(stderr, "%s many-files run failed (ours %d, lftp %zu files)\n", mode, ok1, count);
      return 1;
    }
    Report((std::string(mode) + " " + std::to_string(files) + " files").c_str(), ours_many, lftp_many, "lftp", 0);
    fs::remove_all(local / "ours-many");
    fs::remove_all(local / "lftp-many");
  }
  return 0;
}
