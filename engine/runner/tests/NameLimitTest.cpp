// Names made beside a user's file keep within the folder's name limit: the user's part is
// shortened at a character boundary, the suffix stays whole.
#include <gtest/gtest.h>

#include "engine/runner/NameLimit.h"
#include "engine/runner/tests/LongNames.h"
#include "tests/support/TempDir.h"

namespace {

using longnames::kHan;
using longnames::Repeat;
const std::string kPartSuffix = ".quillbeck-0123456789ab.part";

TEST(NameLimit, MadeNamesAreShortenedAtACharacterBoundary) {
  const struct {
    const char* what;
    std::string path, suffix;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"fits", "/d/a.txt", ".bak", 255, "/d/a.txt.bak"},
      {"fits exactly", "/d/" + std::string(227, 'a'), kPartSuffix, 255, "/d/" + std::string(227, 'a') + kPartSuffix},
      {"one byte over", "/d/" + std::string(228, 'a'), kPartSuffix, 255, "/d/" + std::string(227, 'a') + kPartSuffix},
      // 76 Chinese characters and ".bin" (232 bytes): 227 bytes are left, which hold 75 whole characters.
      {"a character is not split", "/d/" + Repeat(kHan, 76) + ".bin", kPartSuffix, 255,
       "/d/" + Repeat(kHan, 75) + kPartSuffix},
      {"the longest name", "/d/" + Repeat(kHan, 85), ".2026-03-02_10-00-00-12.bak", 255,
       "/d/" + Repeat(kHan, 76) + ".2026-03-02_10-00-00-12.bak"},
      {"a bare name", Repeat(kHan, 85), ".x", 255, Repeat(kHan, 84) + ".x"},
      // Not UTF-8 (Latin-1 bytes): at most three bytes more go than the limit asks.
      {"not UTF-8", "/d/" + std::string(300, '\xa9'), kPartSuffix, 255, "/d/" + std::string(224, '\xa9') + kPartSuffix},
      {"no room for any of the name", "/d/abc", std::string(20, 's'), 20, "/d/abc" + std::string(20, 's')},
      {"a smaller limit", "/d/report-2026.csv", ".bak", 10, "/d/report.bak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = runner::NameWithSuffix(c.path, c.suffix, c.limit);
    EXPECT_EQ(made, c.expected);
  }
}

// The limit is the folder's own; a folder that cannot tell has the usual one.
TEST(NameLimit, LocalLimitIsTheFoldersOwn) {
  testsupport::TempDir dir("quilnames");
  const std::string folder = dir.path().string();
  EXPECT_EQ(runner::LocalNameLimit(folder + "/a.bin"),
            static_cast<std::size_t>(::pathconf(folder.c_str(), _PC_NAME_MAX)));
  EXPECT_EQ(runner::LocalNameLimit(folder + "/missing/a.bin"), runner::kRemoteNameLimit);
}

}  // namespace
