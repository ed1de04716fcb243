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

#include "engine/runner/HostServices.h"
#include "platform/Library.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedBlock.h"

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
  auto mutex = platform::NamedMutex::Open(MakeKernelObjectName(1, "QUILLBECK_GLOBAL_MUTEX"));
  auto post = platform::NamedEvent::Open(MakeKernelObjectName(1, "QUILLBECK_IPC_MESSAGE_POST"));
  auto done = platform::NamedEvent::Open(MakeKernelObjectName(1, "QUILLBECK_IPC_MESSAGE_DONE"));
  auto record = platform::SharedBlock::Open(MakeKernelObjectName(0, "QUILLBECK_SHARE_CLIENT_TO_SERVER"));
  if (!mutex || !post || !done || !record) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    if (!post->Wait(std::chrono::milliseconds(1000))) continue;
    post->Reset();
    std::printf("kind %d\n", record->ReadInt32(0));
    std::fflush(stdout);
    done->Set();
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
