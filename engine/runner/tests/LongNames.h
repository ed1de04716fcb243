#pragma once
// Parts of names near the file system's limit (255 bytes), for the tests of names made beside them.
#include <string>

namespace longnames {

inline const std::string kHan = "\xe6\x96\x87";  // one Chinese character, three bytes

inline std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

}  // namespace longnames
