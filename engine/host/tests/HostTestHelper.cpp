// The second process of the engine host tests.
//
//   host_test_helper load <library>   loads the engine through the platform loader, prints
//                                     "threads N" (before the load), then "ready" or "refused <why>",
//                                     waits for "unload" (or the end of stdin), unloads and prints
//                                     "unloaded threads N" (the process's thread count afterwards)
//   host_test_helper listen           answers the notification channel as the desktop program's
//                                     listener does, printing "kind K" per record, after "ready"
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "engine/ipc/NotifyChannel.h"
#include "platform/Library.h"

namespace {

int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

int Load(const std::string& library) {
  std::printf("threads %d\n", ThreadCount());
  std::string error;
  auto engine = platform::Library::Load(library, &error);
  if (!engine) {
    std::printf("refused %s\n", error.c_str());
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "unload") {
  }
  engine.reset();
  std::printf("unloaded threads %d\n", ThreadCount());
  return 0;
}

int Listen() {
  ipc::NotifyListener listener;
  if (!listener.IsUsable()) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    auto record = listener.Next(std::chrono::milliseconds(1000));
    if (!record) continue;
    std::printf("kind %d\n", record->kind);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load" && argc > 2) return Load(argv[2]);
  if (mode == "listen") return Listen();
  std::fprintf(stderr, "usage: host_test_helper load <library> | listen\n");
  return 2;
}
