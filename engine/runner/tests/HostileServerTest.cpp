// Hostile and broken servers on loopback, played by the scripted fake server (as FTP, SMTP, POP3
// or an HTTP proxy): each behaviour may cost a task time, within its time-out, but never the
// engine's memory or disk. One table: the server's behaviour, the client that meets it, what the
// client fails with, and the most the process's peak memory (VmHWM) may grow. Rows run as a
// task also check that the worker is free again and that the task log stayed within its limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/runner/tests/WorkerTestSupport.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "net/FtpClient.h"
#include "net/Limits.h"
#include "net/NetError.h"
#include "net/Pop3Client.h"
#include "net/Proxy.h"
#include "net/SmtpClient.h"

using namespace runnertest;

namespace {

using Flood = FakeFtpServer::Flood;

// The clients' time-out (silence between bytes, and so the deadline of a reply): brief where the
// deadline is what ends the case, patient where a bound on size must end it first.
constexpr int kBrief = 500;
constexpr int kPatient = 10000;
const std::string kPassword = "s3cret-pw";

// The address sanitizer keeps freed memory aside for a while and pads every block, so the peak
// there grows with what was allocated in all rather than with what was held.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kMemoryScale = 4;
#else
constexpr int64_t kMemoryScale = 1;
#endif

// The process's peak resident size (VmHWM), and its reset to what the process holds now, so that
// each case's peak is its own (a case after a greedier one would otherwise show no growth).
int64_t PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) / 1024;
  return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `head` first (when not empty), then `each` for ever, delay_ms apart.
Flood Endless(std::string head, std::string each, int delay_ms = 0) {
  return {[head, each](uint64_t i) { return i == 0 && !head.empty() ? head : each; }, delay_ms};
}

Flood OnData(Flood flood) {
  flood.on_data = true;
  return flood;
}

enum class Client { Task, Ftp, Ftps, Smtp, SmtpStartTls, Pop3, HttpProxy };

struct Case {
  const char* behaviour;
  Client client;
  std::function<void(FakeFtpServer&)> script;
  const char* outcome;  // part of the error the client fails with (of the log for a task); "" when it must succeed
  int io_ms;
  int64_t memory_mib = 48;
  int32_t task_end = profiles::tsFailed;  // the state a task run ends in
};

// The FTP dialogue of a task: log in, one command, one listing. The error text, or "" when done.
std::string RunFtp(FakeFtpServer& server, bool explicit_tls, int io_ms) {
  net::FtpClient client;
  net::FtpSettings& s = client.settings();
  s.host = "127.0.0.1";
  s.port = server.port();
  s.user = "bob";
  s.password = kPassword;
  s.timeouts = {2000, io_ms};
  s.listing_limit_bytes = 16 * 1024 * 1024;
  if (explicit_tls) {
    s.security = net::FtpSecurity::Explicit;
    s.tls = std::make_shared<net::TlsContext>(net::TlsConfig{});
  }
  try {
    client.Open();
    client.Login();
    client.SendCommand("STAT");
    const std::vector<std::string> lines = client.List("LIST");
    EXPECT_EQ(client.last_reply().code, 226);
    return "";
  } catch (const net::NetError& e) {
    return e.what();
  }
}

std::string RunSmtp(FakeFtpServer& server, bool starttls, int io_ms) {
  net::SmtpConfig config;
  config.host = "127.0.0.1";
  config.port = server.port();
  config.user = "mailuser";
  config.password = kPassword;
  config.domain = "example.com";
  config.timeouts = {2000, io_ms};
  if (starttls) config.tls = net::SmtpTls::Explicit;
  try {
    net::SmtpClient client(config);
    client.Open();
    EXPECT_LE(client.sasl_mechanisms().size(), 64u);
    return "";
  } catch (const net::NetError& e) {
    return e.what();
  }
}

std::string RunPop3(FakeFtpServer& server, int io_ms) {
  net::Pop3Config config;
  config.host = "127.0.0.1";
  config.port = server.port();
  config.user = "mailuser";
  config.password = kPassword;
  config.timeouts = {2000, io_ms};
  try {
    net::Pop3Client client(config);
    client.Open();
    return "";
  } catch (const net::NetError& e) {
    return e.what();
  }
}

std::string RunHttpProxy(FakeFtpServer& server, int io_ms) {
  net::ProxySettings proxy;
  proxy.kind = net::ProxyKind::HttpConnect;
  proxy.host = "127.0.0.1";
  proxy.port = server.port();
  try {
    net::ConnectVia(proxy, "ftp.example.com", 21, {io_ms, 60000}, nullptr);
    return "";
  } catch (const net::NetError& e) {
    return e.what();
  }
}

// The task log and its rotated files, in bytes, and how many were rotated.
struct LogFiles {
  int64_t bytes = 0;
  int rotated = 0;
  std::string all;
};

LogFiles ReadLogFiles(const std::string& folder) {
  LogFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("task.log", 0) != 0) continue;
    files.bytes += static_cast<int64_t>(entry.file_size());
    files.rotated += name != "task.log";
    files.all += testsupport::ReadFile(entry.path());
  }
  return files;
}

constexpr int32_t kLogLimitKb = 16;

// A task run (run now) through the real FTP transport: it must end as failed, the worker must
// stop when asked, and the log with its rotated files must stay within their bound.
std::string RunTask(FakeFtpServer& server, int io_ms, int32_t end_state) {
  WorkerFixture f;
  f.transports = runner::RealTransportFactory();
  RecordLog records(f.channel);
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server.port();
  f.profile.server_user_name = "bob";
  f.profile.server_user_password = kPassword;
  f.profile.socket_timeout = (io_ms + 999) / 1000;
  f.profile.server_log_max_size = kLogLimitKb;
  f.AddRule("/in/*.txt", f.local);
  {
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
    worker.Start();
    worker.SetRunNow(true);
    EXPECT_TRUE(records.WaitForState(end_state));
    worker.StopThread();
  }
  const LogFiles log = ReadLogFiles(f.data_folder + "LOG");
  // Each file ends at the first line past the limit; a reply line is 64 KiB at most.
  const int64_t per_file = kLogLimitKb * 1024 + 2 * int64_t(net::kMaxReplyLine);
  EXPECT_LE(log.rotated, TzeFTPClientThread::kKeptRotatedLogs);
  EXPECT_LE(log.bytes, (TzeFTPClientThread::kKeptRotatedLogs + 1) * per_file);
  EXPECT_EQ(log.all.find(kPassword), std::string::npos);
  if (getenv("QUIL_SHOW_TIMES"))
    printf("  log: %lld bytes, %d rotated\n", static_cast<long long>(log.bytes), log.rotated);
  return log.all;
}

std::string RunClient(const Case& c, FakeFtpServer& server) {
  switch (c.client) {
    case Client::Task: return RunTask(server, c.io_ms, c.task_end);
    case Client::Ftp: return RunFtp(server, false, c.io_ms);
    case Client::Ftps: return RunFtp(server, true, c.io_ms);
    case Client::Smtp: return RunSmtp(server, false, c.io_ms);
    case Client::SmtpStartTls: return RunSmtp(server, true, c.io_ms);
    case Client::Pop3: return RunPop3(server, c.io_ms);
    case Client::HttpProxy: return RunHttpProxy(server, c.io_ms);
  }
  return "?";
}

// A reply line of 60 KiB and a long listing line.
const std::string kLongLine(60 * 1024, 'x');

// The password, over and over, on a reply line near the longest allowed.
std::string PasswordLine() {
  std::string line = "220-";
  while (line.size() + kPassword.size() < 60 * 1024) line += kPassword;
  return line + "\r\n";
}

// "250-AUTH" lines naming 400,000 different mechanisms in all, under the reply bound.
std::string HugeEhlo() {
  std::string reply = "250-fake ESMTP\r\n";
  std::string line = "250-AUTH";
  for (int i = 0; i < 400000; ++i) {
    line += " M" + std::to_string(i);
    if (line.size() > 60000) {
      reply += line + "\r\n";
      line = "250-AUTH";
    }
  }
  return reply + line + "\r\n250 SIZE 1000\r\n";
}

const Case kCases[] = {
    {"endless 120 before the greeting", Client::Ftp,
     [](FakeFtpServer& s) { s.floods[""] = Endless("", "120 Ready soon\r\n"); }, "reply did not end within 0.5 s",
     kBrief},
    {"endless 1xx after a command", Client::Ftp,
     [](FakeFtpServer& s) { s.floods["STAT"] = Endless("", "150 Still working\r\n"); },
     "reply did not end within 0.5 s", kBrief},
    {"endless 1xx at the end of a listing", Client::Ftp,
     [](FakeFtpServer& s) {
       s.listings["LIST"] = "-rw-r--r-- 1 u g 5 Jan 01 2024 name.txt\r\n";
       Flood flood = Endless("", "150 Still sending\r\n");
       flood.after_data = true;
       s.floods["LIST"] = flood;
     },
     "reply did not end within 0.5 s", kBrief},
    {"multi-line reply dripping a line every 20 ms", Client::Ftp,
     [](FakeFtpServer& s) { s.floods["FEAT"] = Endless("211-Features\r\n", " DRIP\r\n", 20); },
     "reply did not end within 0.5 s", kBrief},
    {"flooded multi-line reply of long lines", Client::Ftp,
     [](FakeFtpServer& s) { s.floods[""] = Endless("", "220-" + kLongLine + "\r\n"); }, "Server reply too long",
     kPatient},
    {"endless multi-line reply of empty lines", Client::Ftp,
     [](FakeFtpServer& s) {
       std::string empty_lines;
       for (int i = 0; i < 16384; ++i) empty_lines += "\r\n";
       s.floods["FEAT"] = Endless("211-Features\r\n", empty_lines);
     },
     "Server reply too long", kPatient},
    {"endless listing", Client::Ftp,
     [](FakeFtpServer& s) {
       std::string lines;
       for (int i = 0; i < 1000; ++i) lines += "-rw-r--r-- 1 u g 5 Jan 01 2024 name.txt\r\n";
       s.floods["LIST"] = OnData(Endless("", lines));
     },
     "The listing is too large", kPatient, 96},
    {"listing line without a line feed, 12 MiB", Client::Ftp,
     [](FakeFtpServer& s) {
       s.floods["LIST"] = OnData({[](uint64_t i) { return i < 200 ? kLongLine : std::string(); }});
     },
     "", kPatient, 96},
    // The unfinished line's buffer counts and stops at the bound (16 MiB here); while it grows to
    // it, the old buffer and the new one are held together for a moment.
    {"endless listing line without a line feed", Client::Ftp,
     [](FakeFtpServer& s) { s.floods["LIST"] = OnData(Endless("", kLongLine)); }, "The listing is too large", kPatient,
     40},
    {"bytes after 234, before TLS", Client::Ftps,
     [](FakeFtpServer& s) { s.script["AUTH TLS"] = "234 Go ahead\r\n230 Logged in, trust me"; },
     "sent data after its reply to AUTH TLS", kPatient},
    {"password-filled replies", Client::Ftp,
     [](FakeFtpServer& s) {
       s.floods[""] = {[](uint64_t i) { return i < 60 ? PasswordLine() : std::string(); }};
       s.listings["LIST"] = "";
     },
     "", kPatient},
    {"huge EHLO AUTH list", Client::Smtp,
     [](FakeFtpServer& s) {
       s.greeting = "220 fake ESMTP";
       s.script["EHLO example.com"] = HugeEhlo();
     },
     "", kPatient},
    {"bytes after 220 to STARTTLS", Client::SmtpStartTls,
     [](FakeFtpServer& s) {
       s.greeting = "220 fake ESMTP";
       s.script["EHLO example.com"] = "250-fake\r\n250 STARTTLS";
       s.script["STARTTLS"] = "220 Go ahead\r\n250 AUTH PLAIN";
     },
     "sent data after its reply to STARTTLS", kPatient},
    {"endless POP3 CAPA without \".\"", Client::Pop3,
     [](FakeFtpServer& s) {
       s.greeting = "+OK fake POP3";
       s.floods["CAPA"] = Endless("+OK Capability list follows\r\n", "TOP\r\nUSER\r\n");
     },
     "reply did not end within 0.5 s", kBrief},
    {"HTTP proxy answering a byte at a time", Client::HttpProxy,
     [](FakeFtpServer& s) {
       const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: ";
       s.floods[""] = {[head](uint64_t i) { return i < head.size() ? head.substr(i, 1) : std::string("a"); }, 20};
     },
     "Proxy handshake not complete within 0.5 s", kBrief},
    {"task: endless 120 before the greeting", Client::Task,
     [](FakeFtpServer& s) { s.floods[""] = Endless("", "120 Ready soon\r\n"); }, "reply did not end within 1 s",
     kBrief},
    {"task: flooded multi-line reply of long lines", Client::Task,
     [](FakeFtpServer& s) { s.floods[""] = Endless("", "220-" + kLongLine + "\r\n"); }, "Server reply too long",
     kPatient},
    {"task: password-filled replies", Client::Task,
     [](FakeFtpServer& s) {
       s.floods[""] = {[](uint64_t i) { return i < 60 ? PasswordLine() : std::string(); }};
       s.folders.insert("/in");
       s.listings["LIST"] = s.listings["MLSD"] = "";
     },
     "220-*hidden**hidden*", kPatient, 48, profiles::tsSuccess},
};

TEST(HostileServer, EachBehaviourCostsBoundedTimeAndMemory) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.behaviour);
    const auto started = std::chrono::steady_clock::now();
    ResetPeakMemory();
    const int64_t peak_before = PeakMemoryMiB();
    std::string result;
    {
      FakeFtpServer server;
      c.script(server);
      result = RunClient(c, server);
    }
    // A client's result is its error; a task's is its log.
    if (c.client != Client::Task && *c.outcome == '\0') {
      EXPECT_EQ(result.substr(0, 300), "");
    } else {
      EXPECT_NE(result.find(c.outcome), std::string::npos) << result.substr(0, 300);
    }
    EXPECT_LE(PeakMemoryMiB() - peak_before, c.memory_mib * kMemoryScale);
    if (getenv("QUIL_SHOW_TIMES")) {
      printf("%-50s %6lld ms, peak +%lld MiB\n", c.behaviour,
             static_cast<long long>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                     .count()),
             static_cast<long long>(PeakMemoryMiB() - peak_before));
    }
  }
}

// The bound on listings leaves room for big folders: a million entries are listed whole.
TEST(HostileServer, AMillionEntryListingStillWorks) {
  FakeFtpServer server;
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "-rw-r--r-- 1 user group 12345 Jan 01 2024 report-000000.csv\r\n";
  server.floods["LIST"] = OnData({[lines](uint64_t i) { return i < 1000 ? lines : std::string(); }});
  net::FtpClient client;
  net::FtpSettings& s = client.settings();
  s.host = "127.0.0.1";
  s.port = server.port();
  s.user = "bob";
  s.password = kPassword;
  s.timeouts = {2000, kPatient};
  client.Open();
  client.Login();
  EXPECT_EQ(client.List("LIST").size(), 1000000u);
}

}  // namespace

namespace {

// One task on the real FTP transport against `server`, with the listing bound of `listing_limit`.
struct FtpTask {
  FtpTask(FakeFtpServer& server, size_t listing_limit) {
    f.transports = [listing_limit](int32_t protocol) {
      std::unique_ptr<TBaseTransport> transport = runner::RealTransportFactory()(protocol);
      static_cast<TFTPTransport&>(*transport).client().settings().listing_limit_bytes = listing_limit;
      return transport;
    };
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = server.port();
    f.profile.server_user_name = "bob";
    f.profile.server_user_password = kPassword;
    f.profile.socket_timeout = 10;
  }
  WorkerFixture f;
};

// Lines no listing parser reads, 200 bytes each, that compress poorly (as a hostile server may send).
std::string UnreadableLines(int count) {
  std::string lines;
  uint32_t x = 12345;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < 200; ++j) {
      x = x * 1103515245 + 12345;
      lines += static_cast<char>('a' + (x >> 16) % 26);
    }
    lines += "\r\n";
  }
  return lines;
}

}  // namespace

// A listing's bound counts all that the listing holds: its raw copy and the lines not understood as
// well as its entries. Such a listing fails its task with the bound's line while another task of
// the same process goes on.
TEST(HostileServer, ListingBoundCountsEverythingTheListingHolds) {
  FakeFtpServer hostile, honest;
  hostile.folders.insert("/in");
  hostile.listings["LIST"] = UnreadableLines(1000);  // about 230 KiB counted as lines, twice that held
  honest.folders.insert("/in");
  honest.listings["LIST"] = "-rw-r--r-- 1 u g 5 Jan 01 2024 a.txt\r\n";
  honest.files["/in/a.txt"] = "hello";
  FtpTask first(hostile, 256 * 1024), second(honest, 256 * 1024);
  first.f.AddRule("/in/*.txt", first.f.local);
  second.f.AddRule("/in/*.txt", second.f.local);
  second.f.profile.server_log_file_name = "second.log";  // two tasks of one log never run at once
  RecordLog first_records(first.f.channel), second_records(second.f.channel);
  {
    TzeFTPClientThread a(0, first.f.profile, first.f.data_folder, first.f.channel, platform::SystemClock(),
                         first.f.transports);
    TzeFTPClientThread b(1, second.f.profile, second.f.data_folder, second.f.channel, platform::SystemClock(),
                         second.f.transports);
    a.Start();
    b.Start();
    a.SetRunNow(true);
    b.SetRunNow(true);
    EXPECT_TRUE(first_records.WaitForState(profiles::tsFailed));
    EXPECT_TRUE(second_records.WaitForState(profiles::tsSuccess));
    a.StopThread();
    b.StopThread();
  }
  EXPECT_NE(first.f.Log().find(" [Error] LIST exception message is The listing is too large (over 256 KiB); it is "
                               "not used\n"),
            std::string::npos)
      << first.f.Log().substr(0, 3000);
  EXPECT_EQ(testsupport::ReadFile(second.f.local + "a.txt"), "hello");
}

namespace {

// Names of 64 KiB that compress poorly, each starting with its own number: "L0001-kqzf...".
std::string LongName(int number) {
  char head[8];
  std::snprintf(head, sizeof head, "L%04d-", number);
  std::string name = head;
  uint32_t x = static_cast<uint32_t>(number) * 2654435761u + 1;
  while (name.size() < 64 * 1024) {
    x = x * 1103515245 + 12345;
    name += static_cast<char>('a' + (x >> 16) % 26);
  }
  return name;
}

}  // namespace

// A listing of a thousand names of 64 KiB beside two files, as LIST and as MLSD gives it: no local
// file can take those names, so each is left out as its listing line is read, with one line that
// names its start and its length. The two files are downloaded; a mirror to the server deletes
// none of the long names there, though the local side has none of them. The long names are never
// held whole (the peak grows by far less than their 64 MiB), and the log stays small.
TEST(HostileServer, NamesNoLocalFileCanTakeAreLeftOutOfTheListing) {
  constexpr int kLongNames = 1000;
  const auto list_line = [](const std::string& name, int64_t size) {
    return "-rw-r--r-- 1 u g " + std::to_string(size) + " Jan 01 2024 " + name + "\r\n";
  };
  const auto mlsd_line = [](const std::string& name, int64_t size) {
    return "type=file;size=" + std::to_string(size) + ";modify=20240101120000; " + name + "\r\n";
  };
  const struct {
    const char* what;
    const char* command;
    int32_t list_command_index;
    std::function<std::string(const std::string& name, int64_t size)> line;
    bool mirror;  // a mirror to the server that deletes, else a download
  } cases[] = {
      {"download, LIST", "LIST", 0, list_line, false},
      {"download, MLSD", "MLSD", 2, mlsd_line, false},
      {"mirror to the server, deleting", "LIST", 0, list_line, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFtpServer server;
    server.folders.insert("/in");
    server.files["/in/a.txt"] = "hello";
    server.files["/in/b.txt"] = "world";
    const auto line = c.line;
    // The first file, the long names one by one as the listing is read, the second file.
    server.floods[c.command] = OnData({[line](uint64_t i) {
      if (i == 0) return line("a.txt", 5);
      if (i <= kLongNames) return line(LongName(static_cast<int>(i)), 1);
      return i == kLongNames + 1 ? line("b.txt", 5) : std::string();
    }});
    FtpTask task(server, net::kMaxListingBytes);
    task.f.profile.list_command_index = c.list_command_index;
    profiles::CustomFtpRule& rule = task.f.AddRule("/in/", task.f.local);
    if (c.mirror) {
      rule.rule_mode = profiles::rmSynchronize;
      rule.SynchronizationType = profiles::stMirrorLocal;
      rule.SynchronizationDelete = true;
      testsupport::WriteFile(task.f.local + "a.txt", "hello");
      testsupport::WriteFile(task.f.local + "b.txt", "world");
    }
    RecordLog records(task.f.channel);
    ResetPeakMemory();
    const int64_t peak_before = PeakMemoryMiB();
    {
      TzeFTPClientThread worker(0, task.f.profile, task.f.data_folder, task.f.channel, platform::SystemClock(),
                                task.f.transports);
      worker.Start();
      worker.SetRunNow(true);
      EXPECT_TRUE(records.WaitForState(profiles::tsSuccess));
      worker.StopThread();
    }
    const int64_t peak_growth = PeakMemoryMiB() - peak_before;
    const std::string log = task.f.Log();
    EXPECT_EQ(testsupport::ReadFile(task.f.local + "a.txt"), "hello");
    EXPECT_EQ(testsupport::ReadFile(task.f.local + "b.txt"), "world");
    for (const std::string& command : server.Transcript())
      EXPECT_FALSE(command.starts_with("DELE")) << command.substr(0, 40);
    for (int i = 1; i <= kLongNames; ++i) {
      const std::string name = LongName(i);
      const std::string start = name.substr(0, 20);
      const std::string shown =
          "Remote name too long for a local file, skipped: /in/" + name.substr(0, 40) + "... (65536 bytes)\n";
      size_t lines = 0;
      for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) ++lines;
      ASSERT_EQ(lines, 1u) << start;
      ASSERT_NE(log.find(shown), std::string::npos) << start;
    }
    EXPECT_LT(log.size(), size_t(256 * 1024));
    // Under the address sanitizer this peak counts every 64 KiB name read, held or not, so the
    // bound says nothing there.
    if (kMemoryScale == 1) EXPECT_LE(peak_growth, 24);
    if (getenv("QUIL_SHOW_TIMES"))
      printf("  %s: log %zu bytes, peak +%lld MiB\n", c.what, log.size(), static_cast<long long>(peak_growth));
  }
}

// A rule whose queue goes past its bound fails with a line that says so and moves nothing; the
// task's next rule goes on.
TEST(HostileServer, QueuePastItsBoundFailsItsRuleAndTheNextRuleGoesOn) {
  WorkerFixture f;
  for (int i = 0; i < 1000; ++i) f.remote->AddFile("/big/f" + std::to_string(i) + ".txt", "x");
  f.remote->AddFile("/small/a.txt", "hello");
  f.AddRule("/big/*.txt", f.local + "big/");
  f.AddRule("/small/*.txt", f.local + "small/");
  RecordLog records(f.channel);
  {
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
    WorkerTestAccess::SetQueueLimit(worker, 16 * 1024);
    worker.Start();
    worker.SetRunNow(true);
    EXPECT_TRUE(records.WaitForState(profiles::tsFailed));
    worker.StopThread();
  }
  const std::string log = f.Log();
  EXPECT_NE(log.find(" [Error] The transfer queue is too large (over 16 KiB); nothing of this rule is processed.\n"),
            std::string::npos)
      << log.substr(0, 3000);
  EXPECT_NE(log.find(" 0 file(s) added into processing queue."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(f.local + "big"));
  EXPECT_EQ(testsupport::ReadFile(f.local + "small/a.txt"), "hello");
}
