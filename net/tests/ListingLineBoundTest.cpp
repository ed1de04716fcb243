// The bound on what one listing may hold also bounds the buffer of a line that never ends: the
// buffer grows toward the bound and never past it, whatever the bound is. Allocations are watched
// one by one, as the size of memory actually touched would not show a buffer reserved too large.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "engine/transports/tests/FakeFtpServer.h"
#include "net/FtpClient.h"

namespace {
// While set, the largest allocation this thread asks for.
thread_local bool g_watching = false;
thread_local size_t g_largest = 0;
}  // namespace

// This program's own operator new: it notes the sizes asked for while a test watches.
void* operator new(size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// A listing whose one line never ends: the client fails it at the bound, and the line's buffer
// never takes more than the bound. The bounds are no powers of two, where a buffer that doubles
// would land past them.
TEST(ListingLineBound, AnEndlessLinesBufferStaysWithinTheBound) {
  for (const size_t bound : {size_t{3} * 1024 * 1024 + 12345, size_t{5} * 1024 * 1024 - 7}) {
    SCOPED_TRACE(bound);
    FakeFtpServer server;
    FakeFtpServer::Flood flood{[](uint64_t) { return std::string(60 * 1024, 'x'); }};
    flood.on_data = true;
    server.floods["LIST"] = flood;
    net::FtpClient client;
    net::FtpSettings& s = client.settings();
    s.host = "127.0.0.1";
    s.port = server.port();
    s.user = "bob";
    s.password = "s3cret-pw";
    s.timeouts = {2000, 10000};
    s.listing_limit_bytes = bound;
    client.Open();
    client.Login();
    std::string error;
    g_largest = 0;
    g_watching = true;
    try {
      client.List("LIST");
    } catch (const net::NetError& e) {
      error = e.what();
    }
    g_watching = false;
    EXPECT_NE(error.find("The listing is too large"), std::string::npos) << error;
    EXPECT_LE(g_largest, bound + 1);  // the line's bytes and the string's closing NUL
    EXPECT_GT(g_largest, bound / 2);  // the line did grow toward the bound
  }
}

}  // namespace
