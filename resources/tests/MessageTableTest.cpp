// The main window's built-in message table: one set of texts per built-in language.
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "resources/BuiltinFiles.h"

namespace {

const std::vector<int> kNumbers = {0, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 39, 47, 48, 49, 50, 51, 52, 53, 60};
const std::vector<int> kTranslated = {22, 23, 24, 25, 26, 29, 30, 31};

class MessageTable : public testing::Test {
 protected:
  void SetUp() override {
    bytes_ = std::string(quil_builtin::Find(quil_builtin::kMessageTable));
    ASSERT_FALSE(bytes_.empty());
    pugi::xml_parse_result result = doc_.load_buffer(bytes_.data(), bytes_.size());
    ASSERT_TRUE(result) << result.description();
  }
  // Text N of a language as the main window reads it: the language element anywhere below the root.
  std::string Text(const char* language, int n) {
    const pugi::xml_node set =
        doc_.document_element().find_node([&](pugi::xml_node node) { return std::string(node.name()) == language; });
    return set.child_value(("string_" + std::to_string(n)).c_str());
  }
  std::string bytes_;
  pugi::xml_document doc_;
};

// Declaration, CR LF line breaks, indented elements, root "strings".
TEST_F(MessageTable, HasTheTableLayout) {
  EXPECT_TRUE(bytes_.starts_with("<?xml version=\"1.0\"?>\r\n<strings>\r\n  <"));
  for (size_t at = bytes_.find('\n'); at != std::string::npos; at = bytes_.find('\n', at + 1))
    EXPECT_EQ(bytes_[at - 1], '\r') << "bare line feed at " << at;
  EXPECT_STREQ(doc_.document_element().name(), "strings");
}

// The English texts that the Parts fix, and placeholder addresses for the vendor's.
TEST_F(MessageTable, EnglishTexts) {
  const std::map<int, std::string> expected = {
      {0, "Quillbeck Professional"},
      {22, "Is this your first time using Quillbeck Professional?"},
      {23, "To quickly learn Quillbeck Professional, we recommend that you create"},
      {26, "Welcome to Quillbeck Professional"},
      {28, "/*.txt"},
      {29, "If you use a proxy-server, please do not forget"},
      {30, "to specify its settings in the \"Proxy Settings\" tab."},
      {31, "NOTE:"},
      {47, "Product Information:"},
      {48, "Product name:"},
      {49, "Version:"},
      {60, "Release date:"},
      {50, "Copyright:"},
      {52, "Web:"},
  };
  for (const auto& [n, text] : expected) EXPECT_EQ(Text("English", n), text) << n;
  EXPECT_EQ(Text("English", 27), "ftp.example.com");
  EXPECT_NE(Text("English", 25).find(Text("English", 27)), std::string::npos) << "the question names the host";
  EXPECT_EQ(Text("English", 39), "https://www.example.com/download.php?pID=pro&sv=");
  EXPECT_EQ(Text("English", 53), "https://www.example.com/");
}

// Every language has every text; French, Spanish, Korean and German translate the first-run
// question and the proxy note and keep the rest in English; Italian is English throughout.
TEST_F(MessageTable, EachLanguageSet) {
  for (const char* language : {"English", "French", "Spanish", "Korean", "Deutsch", "Italian"}) {
    for (int n : kNumbers) {
      EXPECT_FALSE(Text(language, n).empty()) << language << " " << n;
      const bool translated = std::string(language) != "Italian" &&
                              std::find(kTranslated.begin(), kTranslated.end(), n) != kTranslated.end();
      if (std::string(language) == "English") continue;
      if (translated)
        EXPECT_NE(Text(language, n), Text("English", n)) << language << " " << n;
      else
        EXPECT_EQ(Text(language, n), Text("English", n)) << language << " " << n;
    }
  }
  EXPECT_EQ(Text("Deutsch", 22), "Benutzen Sie Quillbeck Professional das erste Mal?");
  EXPECT_EQ(Text("Deutsch", 47), "Product Information:");
  EXPECT_EQ(Text("Korean", 31), "\ucc38\uace0:");
}

}  // namespace
