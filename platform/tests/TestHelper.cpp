// A small program the platform tests start as a second process.
//   hold-presence NAME      take the presence marker, say "ready", wait to be killed
//   hold-mutex NAME         lock the named mutex, say "ready", wait to be killed
//   wait-event NAME         say "ready" and wait on the named event (to be killed meanwhile)
//   serve PREFIX COUNT      answer COUNT records of a channel: wait POST, reset POST,
//                           reply value2 = value1 * 2, set DONE
//   record-argv FILE ARGS   write each argument and its length to FILE
//   sleep SECONDS           sleep, then exit 0
//   exit CODE               exit with CODE
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/PresenceLock.h"
#include "platform/SharedBlock.h"
#include "tests/support/Waiting.h"

namespace {

void Ready() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

// However long the test takes to come to it: an end of its own would let go of what it holds.
[[noreturn]] void WaitToBeKilled() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "hold-presence" && argc == 3) {
    bool held = false;
    auto lock = platform::PresenceLock::Acquire(argv[2], &held);
    if (!lock) return held ? 3 : 4;
    Ready();
    WaitToBeKilled();
  }
  if (mode == "hold-mutex" && argc == 3) {
    auto mutex = platform::NamedMutex::Open(argv[2]);
    if (!mutex || mutex->Lock(5s) != platform::LockResult::Acquired) return 4;
    Ready();
    WaitToBeKilled();
  }
  if (mode == "wait-event" && argc == 3) {
    auto event = platform::NamedEvent::Open(argv[2]);
    if (!event) return 4;
    Ready();
    event->Wait(testsupport::kEventWait);
    WaitToBeKilled();
  }
  if (mode == "serve" && argc == 4) {
    const std::string prefix = argv[2];
    auto post = platform::NamedEvent::Open(prefix + "_POST");
    auto done = platform::NamedEvent::Open(prefix + "_DONE");
    auto block = platform::SharedBlock::Open(prefix + "_BLOCK");
    if (!post || !done || !block) return 4;
    Ready();
    for (int i = 0, count = std::atoi(argv[3]); i < count; ++i) {
      if (!post->Wait(testsupport::kEventWait)) return 5;
      post->Reset();
      block->WriteInt32(8, block->ReadInt32(4) * 2);
      done->Set();
    }
    return 0;
  }
  if (mode == "record-argv" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    out << (argc - 3) << "\n";
    for (int i = 3; i < argc; ++i) out << std::strlen(argv[i]) << ":" << argv[i] << "\n";
    return 0;
  }
  if (mode == "sleep" && argc == 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(std::atof(argv[2]) * 1000)));
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  return 64;
}
