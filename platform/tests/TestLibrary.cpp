// A library for the Library tests: attach starts a thread, detach stops and joins it. Each
// step is appended to the file named by $QUIL_TEST_LIBRARY_LOG; $QUIL_TEST_LIBRARY_REFUSE=1
// makes attach refuse.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

std::thread worker;
std::atomic<bool> stopping{false};

void Log(const char* line) {
  if (const char* file = std::getenv("QUIL_TEST_LIBRARY_LOG")) std::ofstream(file, std::ios::app) << line << "\n";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QuilCoreEntry(int attach) {
  if (attach) {
    Log("attach");
    const char* refuse = std::getenv("QUIL_TEST_LIBRARY_REFUSE");
    if (refuse && refuse[0] == '1') return 0;
    stopping = false;
    worker = std::thread([] {
      Log("thread running");
      while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Log("thread stopped");
    });
    return 1;
  }
  Log("detach");
  stopping = true;
  if (worker.joinable()) worker.join();
  return 1;
}
