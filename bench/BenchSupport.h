#pragma once
// What every benchmark here shares, so that each compares alike:
//   - PairedRuns: ours and the peer take turns (ours first in even pairs, the peer first in odd
//     ones), at least five pairs; a pair counts only when both outputs were checked;
//   - Report: the median of each side and the median and min-max of the per-pair ratio, never a
//     best run;
//   - TreeDigest / SameTree: names, sizes and a content hash of every file under a folder;
//   - TimedCommand: a peer tool timed from its process start to its exit.
// QUIL_BENCH_EACH=1 in the environment prints every pair's two times as well.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of a process's /proc/<process>/status in KiB ("VmRSS", "VmHWM"); 0 when there is none.
inline long StatusKiB(const char* field, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0 && line[std::strlen(field)] == ':')
      return std::atol(line.c_str() + std::strlen(field) + 1);
  return 0;
}

// A 64-bit hash of a file's bytes (FNV-style over 8-byte words), enough to tell copies apart.
inline uint64_t HashFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t h = 1469598103934665603ULL;
  std::vector<char> buffer(1 << 20);
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    size_t i = 0;
    for (; i + 8 <= static_cast<size_t>(n); i += 8) {
      uint64_t word;
      __builtin_memcpy(&word, buffer.data() + i, 8);
      h = (h ^ word) * 1099511628211ULL;
      h ^= h >> 29;
    }
    for (; i < static_cast<size_t>(n); ++i) h = (h ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ULL;
  }
  ::close(fd);
  return h;
}

struct FileDigest {
  uintmax_t size = 0;
  uint64_t hash = 0;
  bool operator==(const FileDigest&) const = default;
};

// Every regular file under `root` by its path relative to `root`.
inline std::map<std::string, FileDigest> TreeDigest(const fs::path& root) {
  std::map<std::string, FileDigest> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    out[fs::relative(entry.path(), root).string()] = {entry.file_size(), HashFile(entry.path())};
  }
  return out;
}

// True when `copy` holds exactly the files of `expected` (names, sizes, hashes); says why not.
inline bool SameTree(const std::map<std::string, FileDigest>& expected, const fs::path& copy, const std::string& who) {
  const auto got = TreeDigest(copy);
  if (got == expected) return true;
  size_t missing = 0, differing = 0, extra = 0;
  for (const auto& [name, digest] : expected) {
    auto it = got.find(name);
    if (it == got.end())
      ++missing;
    else if (!(it->second == digest))
      ++differing;
  }
  for (const auto& [name, digest] : got) extra += expected.count(name) == 0;
  fprintf(stderr, "%s: output differs in %s: %zu missing, %zu differing, %zu unexpected\n", who.c_str(), copy.c_str(),
          missing, differing, extra);
  return false;
}

// Runs a peer tool; the time is from its process start to its exit. Negative when it failed.
inline double TimedCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  testsupport::RunOptions options;
  options.timeout = std::chrono::minutes(10);
  options.env = env;
  const auto start = Clock::now();
  const auto r = testsupport::RunCommand(argv, options);
  const double seconds = SecondsSince(start);
  if (r.exitCode != 0) {
    fprintf(stderr, "%s failed (%d): %.2000s\n", argv[0].c_str(), r.exitCode, r.output.c_str());
    return -1;
  }
  return seconds;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One side of a pair: runs once and checks its output; returns seconds, negative on failure.
using Side = std::function<double()>;

struct PairTimes {
  std::vector<double> ours, peer;
};

// Alternating pairs, never fewer than five; stops at the first failed run of either side (and says which).
inline PairTimes PairedRuns(int pairs, const Side& ours, const Side& peer) {
  pairs = std::max(pairs, 5);
  PairTimes t;
  for (int i = 0; i < pairs; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = ours();
      b = a < 0 ? -1 : peer();
    } else {
      b = peer();
      a = b < 0 ? -1 : ours();
    }
    if (a < 0 || b < 0) {
      fprintf(stderr, "pair %d failed (%s)\n", i + 1, a < 0 ? "ours" : "peer");
      break;
    }
    if (getenv("QUIL_BENCH_EACH")) fprintf(stderr, "pair %d: ours %.3f s, peer %.3f s\n", i + 1, a, b);
    t.ours.push_back(a);
    t.peer.push_back(b);
  }
  return t;
}

// Prints one line: medians of both sides and the per-pair ratio ours/peer of times (or of
// throughputs when `mib` > 0: peer time / our time). Says so when no pair completed.
inline void Report(const std::string& what, const std::string& peerName, const PairTimes& t, double mib = 0) {
  if (t.ours.empty()) {
    printf("%-34s no completed pair against %s\n", what.c_str(), peerName.c_str());
    fflush(stdout);
    return;
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < t.ours.size(); ++i) ratios.push_back(mib > 0 ? t.peer[i] / t.ours[i] : t.ours[i] / t.peer[i]);
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  if (mib > 0) {
    printf("%-34s ours %7.1f MiB/s | %-10s %7.1f MiB/s | throughput ours/peer median %.2f (%.2f-%.2f), %zu pairs\n",
           what.c_str(), mib / Median(t.ours), peerName.c_str(), mib / Median(t.peer), Median(ratios), *lo, *hi,
           ratios.size());
  } else {
    printf("%-34s ours %7.3f s | %-10s %7.3f s | time ours/peer median %.2f (%.2f-%.2f), %zu pairs\n", what.c_str(),
           Median(t.ours), peerName.c_str(), Median(t.peer), Median(ratios), *lo, *hi, ratios.size());
  }
  fflush(stdout);
}

}  // namespace bench
