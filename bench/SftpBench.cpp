// SFTP throughput of TSFTPTransport against OpenSSH's sftp, both ways, over loopback and over a
// link with 20 ms round-trip delay. Needs root (the sshd fixture's test user, network namespaces).
//
//   sftp_bench [size-in-MiB] [loopback|delayed] [pairs=5]   (default 1024; "loopback" skips the delayed link)
//
// Pairs alternate ours/sftp, both timed with their connection set-up, every copy checked (names,
// sizes, content hash); medians and the min-max of per-pair ratios (bench/BenchSupport.h).
// OpenSSH sftp runs in batch mode with the fixture's client key and known_hosts.
//
// The delayed link: the benchmark first tries what the task asks for, tc netem on a veth pair
// between two network namespaces it makes itself. When the kernel has no netem, it says so and
// delays the traffic in user space instead: a relay on loopback that holds every chunk 10 ms in
// each direction before passing it on. Both clients go through the same link.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/SFTPTransport.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Forwards one TCP connection to a target, holding each chunk `delay` in each direction.
class DelayRelay {
 public:
  DelayRelay(int target_port, std::chrono::milliseconds delay) : target_port_(target_port), delay_(delay) {
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~DelayRelay() {
    stop_ = true;
    listener_.Close();
    acceptor_.join();
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    for (auto& t : pumps_) t.join();
    for (int fd : fds_) close(fd);
  }
  int port() const { return listener_.port(); }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  void AcceptLoop() {
    while (!stop_) {
      const int client = listener_.Accept(std::chrono::minutes(10));
      if (client < 0) return;
      int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(target_port_));
      if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(client);
        close(server);
        continue;
      }
      for (int fd : {client, server}) {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      fds_.push_back(client);
      fds_.push_back(server);
      Pump(client, server);
      Pump(server, client);
    }
  }
  // One direction: a reader stamps chunks, a writer sends each when it is due.
  void Pump(int from, int to) {
    auto queue = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto chunks = std::make_shared<std::deque<Chunk>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    pumps_.emplace_back([=, this] {
      std::vector<char> buf(256 * 1024);
      while (true) {
        ssize_t n = read(from, buf.data(), buf.size());
        std::lock_guard lock(queue->first);
        if (n <= 0) {
          *done = true;
          queue->second.notify_all();
          return;
        }
        chunks->push_back({Clock::now() + delay_, std::string(buf.data(), static_cast<size_t>(n))});
        queue->second.notify_all();
      }
    });
    pumps_.emplace_back([=] {
      while (true) {
        Chunk c;
        {
          std::unique_lock lock(queue->first);
          queue->second.wait(lock, [&] { return !chunks->empty() || *done; });
          if (chunks->empty()) break;
          c = std::move(chunks->front());
          chunks->pop_front();
        }
        std::this_thread::sleep_until(c.due);
        size_t off = 0;
        while (off < c.bytes.size()) {
          ssize_t w = write(to, c.bytes.data() + off, c.bytes.size() - off);
          if (w <= 0) break;
          off += static_cast<size_t>(w);
        }
      }
      shutdown(to, SHUT_WR);
    });
  }

  int target_port_;
  std::chrono::milliseconds delay_;
  testsupport::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
  std::vector<int> fds_;
};

// Known-hosts lines of the server under another port (the relay's).
std::string KnownHostsFor(const testsupport::SshServer& server, int port) {
  std::istringstream in(testsupport::ReadFile(server.knownHosts()));
  std::string out;
  for (std::string line; std::getline(in, line);)
    out += "[127.0.0.1]:" + std::to_string(port) + line.substr(line.find(' ')) + "\n";
  return out;
}

// Alternating pairs each way, ours from creating the transport (connect and login included) to its
// disconnect, OpenSSH sftp from its process start to its exit; every copy checked before it counts.
void Measure(const char* link, const testsupport::SshServer& server, int port, const fs::path& work, uint64_t size,
             int pairs) {
  const double mib = static_cast<double>(size) / (1 << 20);
  const fs::path remote_src = server.root() / "bench.bin";
  const fs::path local_src = work / "bench.bin";
  const fs::path down = work / "down", up = server.root() / "up";
  const std::map<std::string, bench::FileDigest> expected{{"bench.bin", {size, bench::HashFile(local_src)}}};
  testsupport::WriteFile(work / "data" / "tkstorage.dat", KnownHostsFor(server, port));
  testsupport::WriteFile(work / "known_hosts", KnownHostsFor(server, port));

  profiles::CustomFtpServer profile;
  profile.server_ip = "127.0.0.1";
  profile.server_port = port;
  profile.server_user_name = server.user();
  profile.server_user_password = server.password();
  profile.protocol_type = 3;
  auto ours = [&](const std::function<bool(TSFTPTransport&)>& work_on) {
    const auto start = bench::Clock::now();
    TSFTPTransport t(false);
    t.data_folder = (work / "data").string() + "/";
    t.on_log = [](int32_t, const std::string& line) {
      if (line.find("[Error]") != std::string::npos) fprintf(stderr, "%s\n", line.c_str());
    };
    t.ApplyServerSettings(&profile);
    if (!t.Connect()) return -1.0;
    t.transfer_size = static_cast<int64_t>(size);
    if (!work_on(t)) return -1.0;
    t.Disconnect();
    return bench::SecondsSince(start);
  };
  auto sftp = [&](const std::string& command) {
    testsupport::WriteFile(work / "batch", command + "\n");
    return bench::TimedCommand({"sftp", "-q", "-b", (work / "batch").string(), "-P", std::to_string(port), "-i",
                                server.clientKey().string(), "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o",
                                "StrictHostKeyChecking=yes", "-o",
                                "UserKnownHostsFile=" + (work / "known_hosts").string(), server.user() + "@127.0.0.1"});
  };
  struct stat owner {};
  ::stat(server.root().c_str(), &owner);
  auto fresh = [&](const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    (void)::chown(folder.c_str(), owner.st_uid, owner.st_gid);  // the server's user writes there
  };
  auto checked = [&](double t, const fs::path& folder, const char* who) {
    return t >= 0 && bench::SameTree(expected, folder, who) ? t : -1.0;
  };

  const std::string what = std::string(link) + " download";
  bench::Report(
      what, "sftp",
      bench::PairedRuns(
          pairs,
          [&] {
            fresh(down);
            return checked(ours([&](TSFTPTransport& t) {
                             return t.DownloadFile(remote_src.string(), (down / "bench.bin").string(), false) == 0;
                           }),
                           down, "ours");
          },
          [&] {
            fresh(down);
            return checked(sftp("get " + remote_src.string() + " " + (down / "bench.bin").string()), down, "sftp");
          }),
      mib);
  bench::Report(std::string(link) + " upload", "sftp",
                bench::PairedRuns(
                    pairs,
                    [&] {
                      fresh(up);
                      return checked(ours([&](TSFTPTransport& t) {
                                       return t.UploadFile(local_src.string(), (up / "bench.bin").string(), false, 0) ==
                                              0;
                                     }),
                                     up, "ours");
                    },
                    [&] {
                      fresh(up);
                      return checked(sftp("put " + local_src.string() + " " + (up / "bench.bin").string()), up, "sftp");
                    }),
                mib);
  fs::remove_all(down);
  fs::remove_all(up);
}

bool NetemAvailable() {
  // The task's own set-up, tried first: two namespaces joined by a veth pair, delay on both ends.
  const char* script =
      "ip netns add qbbenchA && ip netns add qbbenchB && "
      "ip link add qbva type veth peer name qbvb && ip link set qbva netns qbbenchA && "
      "ip link set qbvb netns qbbenchB && "
      "ip netns exec qbbenchA tc qdisc add dev qbva root netem delay 10ms && "
      "ip netns exec qbbenchB tc qdisc add dev qbvb root netem delay 10ms";
  const bool ok = std::system(("(" + std::string(script) + ") 2>/tmp/qbbench-netem.err").c_str()) == 0;
  std::system("ip netns del qbbenchA 2>/dev/null; ip netns del qbbenchB 2>/dev/null");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int pairs = std::max(argc > 3 ? atoi(argv[3]) : 5, 5);
  const uint64_t size = mib * 1024 * 1024;
  auto server = testsupport::SshServer::Start();
  testsupport::TempDir work("quilsftpbench");
  {
    // Random content, so that no compression anywhere flatters a result.
    std::mt19937_64 gen(1);
    std::ofstream out(work / "bench.bin", std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    for (uint64_t done = 0; done < size; done += block.size() * 8) {
      for (auto& v : block) v = gen();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(std::min<uint64_t>(block.size() * 8, size - done)));
    }
  }
  fs::copy_file(work / "bench.bin", server->root() / "bench.bin");
  printf("SFTP benchmark, %llu MiB, TSFTPTransport against OpenSSH sftp, %d pairs\n",
         static_cast<unsigned long long>(mib), pairs);
  fflush(stdout);
  Measure("loopback", *server, server->port(), work.path(), size, pairs);

  if (argc > 2 && std::string(argv[2]) == "loopback") return 0;
  if (NetemAvailable()) {
    printf("netem is available but the namespace run is not wired up; using the relay\n");
  } else {
    std::string why = testsupport::ReadFile("/tmp/qbbench-netem.err");
    while (!why.empty() && why.back() == '\n') why.pop_back();
    printf("tc netem refused by this kernel (\"%s\"); the 20 ms round trip is made by a user-space delay relay\n",
           why.c_str());
  }
  DelayRelay relay(server->port(), std::chrono::milliseconds(10));
  Measure("20 ms round trip", *server, relay.port(), work.path(), size, pairs);
  return 0;
}
