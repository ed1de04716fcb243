// Completing language files against the built-in English file: what is added and where, that nothing a
// translator wrote changes, that a complete file is never rewritten, and that a file which cannot be
// completed stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/languages/LanguageFile.h"
#include "quil_builtin.h"
#include "tests/support/TempDir.h"

namespace languages {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string English() { return std::string(quil_builtin::Find("English.lng")); }

pugi::xml_document Parse(const std::string& bytes) {
  pugi::xml_document document;
  std::string error;
  EXPECT_TRUE(ParseLanguageDocument(bytes, document, &error)) << error;
  return document;
}

// Form element -> its keys in file order, each with its text.
using Forms = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Forms FormsOf(const std::string& bytes) {
  const pugi::xml_document document = Parse(bytes);
  Forms forms;
  for (pugi::xml_node form = document.document_element().first_child(); form; form = form.next_sibling()) {
    forms.push_back({form.name(), {}});
    for (pugi::xml_node key : form.children()) forms.back().second.push_back({key.name(), key.child_value()});
  }
  return forms;
}

// Identity of the file on disk: a rewrite replaces the inode, and the old mtime would change too.
struct FileStamp {
  ino_t inode;
  timespec mtime;
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
  }
};

FileStamp Stamp(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return {st.st_ino, st.st_mtim};
}

// A file written an hour ago, so that a rewrite shows in its modification time.
void WriteOld(const std::filesystem::path& file, const std::string& bytes) {
  WriteFile(file, bytes);
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
}

struct ShippedCase {
  const char* file;
  UpdateStatus status;
  int added;  // keys English has that the file lacks
};

class ShippedFileTest : public ::testing::TestWithParam<ShippedCase> {};

// Each shipped file gains exactly the keys it lacks, with English texts, after its own keys in the
// English order; its own keys and texts stay; a second pass writes nothing.
TEST_P(ShippedFileTest, GainsExactlyItsMissingKeysOnce) {
  const ShippedCase c = GetParam();
  TempDir dir;
  const auto file = dir / c.file;
  const std::string original(quil_builtin::Find(c.file));
  WriteOld(file, original);
  const FileStamp before = Stamp(file);

  const UpdateResult result = UpdateLanguageFile(file.string());
  EXPECT_EQ(result.status, c.status) << result.error;
  const std::string updated = ReadFile(file);
  if (c.status == UpdateStatus::kUnchanged) {
    EXPECT_EQ(updated, original);
    EXPECT_TRUE(Stamp(file) == before);
  }

  // Every form element keeps its keys as they were, in front; the additions follow.
  const Forms was = FormsOf(original);
  const Forms now = FormsOf(updated);
  ASSERT_GE(now.size(), was.size());
  std::map<std::string, std::string> englishTexts;
  std::map<std::string, std::string> englishForm;
  std::vector<std::string> englishOrder;
  for (const auto& [form, keys] : FormsOf(English()))
    for (const auto& [key, text] : keys) {
      englishTexts[key] = text;
      englishForm[key] = form;
      englishOrder.push_back(key);
    }
  std::map<std::string, int> seen;
  int added = 0;
  for (size_t f = 0; f < now.size(); ++f) {
    const auto& [form, keys] = now[f];
    const size_t kept = f < was.size() ? was[f].second.size() : 0;
    if (f < was.size()) {
      ASSERT_EQ(form, was[f].first);
      ASSERT_GE(keys.size(), kept);
      for (size_t k = 0; k < kept; ++k) EXPECT_EQ(keys[k], was[f].second[k]) << form;
    }
    size_t lastPosition = 0;
    for (size_t k = kept; k < keys.size(); ++k, ++added) {
      const auto& [key, text] = keys[k];
      ASSERT_TRUE(englishTexts.count(key)) << key;
      EXPECT_EQ(text, englishTexts[key]) << key;
      EXPECT_EQ(form, englishForm[key]) << key;
      const size_t position = std::find(englishOrder.begin(), englishOrder.end(), key) - englishOrder.begin();
      EXPECT_GT(position + 1, lastPosition) << key << " out of English order";
      lastPosition = position + 1;
    }
    for (const auto& [key, text] : keys) ++seen[key];
  }
  EXPECT_EQ(added, c.added);
  for (const auto& [key, text] : englishTexts) EXPECT_EQ(seen[key], 1) << key;

  const FileStamp afterFirst = Stamp(file);
  const UpdateResult second = UpdateLanguageFile(file.string());
  EXPECT_EQ(second.status, UpdateStatus::kUnchanged);
  EXPECT_EQ(ReadFile(file), updated);
  EXPECT_TRUE(Stamp(file) == afterFirst);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedFileTest,
                         ::testing::Values(ShippedCase{"English.lng", UpdateStatus::kUnchanged, 0},
                                           ShippedCase{"French.lng", UpdateStatus::kCompleted, 221},
                                           ShippedCase{"Spanish.lng", UpdateStatus::kCompleted, 8},
                                           ShippedCase{"Korean.lng", UpdateStatus::kCompleted, 267},
                                           ShippedCase{"Deutsch.lng", UpdateStatus::kCompleted, 220},
                                           ShippedCase{"Italian.lng", UpdateStatus::kCompleted, 175}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 3); });

// Korean lacks the import/export window: it comes last, after version, with its eleven keys.
TEST(LanguageFileTest, MissingFormElementGoesLast) {
  TempDir dir;
  WriteFile(dir / "Korean.lng", std::string(quil_builtin::Find("Korean.lng")));
  ASSERT_EQ(UpdateLanguageFile((dir / "Korean.lng").string()).status, UpdateStatus::kCompleted);
  const Forms forms = FormsOf(ReadFile(dir / "Korean.lng"));
  ASSERT_GE(forms.size(), 2u);
  EXPECT_EQ(forms[forms.size() - 2].first, "version");
  EXPECT_EQ(forms.back().first, "importexport");
  ASSERT_EQ(forms.back().second.size(), 11u);
  EXPECT_EQ(forms.back().second.front().first, "S1423");
}

// German keeps S1471 under addedit: a key anywhere below the root counts as present.
TEST(LanguageFileTest, KeyUnderAnotherFormCountsAsPresent) {
  TempDir dir;
  WriteFile(dir / "Deutsch.lng", std::string(quil_builtin::Find("Deutsch.lng")));
  ASSERT_EQ(UpdateLanguageFile((dir / "Deutsch.lng").string()).status, UpdateStatus::kCompleted);
  const pugi::xml_document document = Parse(ReadFile(dir / "Deutsch.lng"));
  const pugi::xml_node root = document.document_element();
  EXPECT_TRUE(root.child("addedit").child("S1471"));
  EXPECT_FALSE(root.child("ftpexplorer").child("S1471"));
}

// The exact bytes of a small completion: the file's own content first and untouched (an empty text,
// an old version, a key the reference lacks, texts that look like formats or line breaks), the
// missing key and form element after it, one line, no byte-order mark.
TEST(LanguageFileTest, CompletionKeepsEveryTextVerbatim) {
  const std::string reference =
      "<?xml version=\"1.0\"?>\r\n<forms><main><S1>One</S1><S2>Two &amp; two</S2><S3></S3></main>"
      "<tune><S4>Four</S4></tune><version><cver>2.7.0.25</cver></version></forms>\r\n";
  TempDir dir;
  const auto file = dir / "Old.lng";
  WriteFile(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<forms>\r\n<!-- by hand -->\r\n<main>\r\n"
            "\t<S2></S2>\r\n\t<S9>%d %s %n \\n 100%</S9>\r\n\t<S8> </S8>\r\n\t<S7>a\r\nb &#233;</S7>\r\n</main>\r\n"
            "<version><cver>1.0</cver></version>\r\n</forms>");
  ::chmod(file.c_str(), 0640);

  const UpdateResult result = UpdateLanguageFile(file.string(), reference);
  EXPECT_EQ(result.status, UpdateStatus::kCompleted) << result.error;
  EXPECT_EQ(ReadFile(file),
            "<?xml version=\"1.0\"?>\n<forms><!-- by hand --><main><S2/><S9>%d %s %n \\n 100%</S9><S8> </S8>"
            "<S7>a\r\nb \xC3\xA9</S7><S1>One</S1><S3/></main><version><cver>1.0</cver></version>"
            "<tune><S4>Four</S4></tune></forms>\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Read back, the texts are the same ones.
  const pugi::xml_document document = Parse(ReadFile(file));
  const pugi::xml_node main = document.document_element().child("main");
  EXPECT_STREQ(main.child_value("S8"), " ");
  EXPECT_STREQ(main.child_value("S7"), "a\r\nb \xC3\xA9");
}

// A root alone gains the whole English file: the same elements, names and texts in the same order.
TEST(LanguageFileTest, RootOnlyFileBecomesEnglish) {
  TempDir dir;
  WriteFile(dir / "New.lng", "<?xml version=\"1.0\"?>\n<forms/>\n");
  ASSERT_EQ(UpdateLanguageFile((dir / "New.lng").string()).status, UpdateStatus::kCompleted);
  EXPECT_EQ(FormsOf(ReadFile(dir / "New.lng")), FormsOf(English()));
}

// A complete file in any layout keeps its bytes and is not rewritten.
TEST(LanguageFileTest, CompleteIndentedFileIsNotWritten) {
  TempDir dir;
  const std::string indented = SerializeLanguageDocument(Parse(English()), true);
  ASSERT_NE(indented.find("\n\t<main>\n\t\t<S1001>"), std::string::npos);
  WriteOld(dir / "Indented.lng", indented);
  const FileStamp before = Stamp(dir / "Indented.lng");
  EXPECT_EQ(UpdateLanguageFile((dir / "Indented.lng").string()).status, UpdateStatus::kUnchanged);
  EXPECT_EQ(ReadFile(dir / "Indented.lng"), indented);
  EXPECT_TRUE(Stamp(dir / "Indented.lng") == before);
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

struct RefusedCase {
  const char* name;
  const char* bytes;
  const char* reason;  // part of the reported error
};

// A file that is not a language file is never written, and the caller is told why.
TEST(LanguageFileTest, FileThatCannotBeCompletedStaysAsItWas) {
  const RefusedCase cases[] = {
      {"malformed", "<?xml version=\"1.0\"?>\n<forms><main><S1001>Open</main></forms>", "at byte"},
      {"other root", "<?xml version=\"1.0\"?>\n<strings><main/></strings>", "\"strings\""},
      {"no root", "<?xml version=\"1.0\"?>\n", "No document element"},
      {"empty", "", "No document element"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteOld(dir / "Bad.lng", c.bytes);
    const FileStamp before = Stamp(dir / "Bad.lng");
    const UpdateResult result = UpdateLanguageFile((dir / "Bad.lng").string());
    EXPECT_EQ(result.status, UpdateStatus::kFailed);
    EXPECT_NE(result.error.find((dir / "Bad.lng").string()), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
    EXPECT_EQ(ReadFile(dir / "Bad.lng"), c.bytes);
    EXPECT_TRUE(Stamp(dir / "Bad.lng") == before);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Bad.lng"});
  }
  TempDir dir;
  const UpdateResult missing = UpdateLanguageFile((dir / "Missing.lng").string());
  EXPECT_EQ(missing.status, UpdateStatus::kFailed);
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// In a folder the user may not write to, the completion fails and the old file stays whole. Root may
// write anywhere, so the update then runs in a child that has given up root.
TEST(LanguageFileTest, ReadOnlyFolderLeavesFileAndReportsFailure) {
  TempDir dir;
  const auto folder = dir / "ro";
  const std::string spanish(quil_builtin::Find("Spanish.lng"));
  WriteFile(folder / "Spanish.lng", spanish);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((folder / "Spanish.lng").c_str(), 0644);
  ::chmod(folder.c_str(), 0555);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    const UpdateResult result = UpdateLanguageFile((folder / "Spanish.lng").string());
    const bool named = result.error.find("Spanish.lng") != std::string::npos;
    ::_exit(result.status == UpdateStatus::kFailed && named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(folder / "Spanish.lng"), spanish);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Spanish.lng"});
}

// The data folder may be shared by a group: a language file there that is a link (to another
// user's file), a FIFO, a link to a device or a huge file is refused at once, naming the file, and
// nothing outside the folder changes.
TEST(LanguageFileTest, OnlyARegularFileOfBoundedSizeIsCompleted) {
  TempDir outside;
  // A language file that lacks keys: completing it would rewrite it.
  const std::string old = "<?xml version=\"1.0\"?>\n<forms><main><S1001>Abrir</S1001></main></forms>\n";
  WriteFile(outside / "Spanish.lng", old);
  ::chmod((outside / "Spanish.lng").c_str(), 0644);
  TempDir dir;
  std::filesystem::create_symlink(outside / "Spanish.lng", dir / "Linked.lng");
  std::filesystem::create_symlink("/dev/zero", dir / "Zero.lng");
  ASSERT_EQ(::mkfifo((dir / "Fifo.lng").c_str(), 0600), 0);
  WriteFile(dir / "Huge.lng", "");
  ASSERT_EQ(::truncate((dir / "Huge.lng").c_str(), (off_t{64} << 20) + 1), 0);  // sparse
  for (const char* name : {"Linked.lng", "Zero.lng", "Fifo.lng", "Huge.lng"}) {
    SCOPED_TRACE(name);
    const UpdateResult result = UpdateLanguageFile((dir / name).string());
    EXPECT_EQ(result.status, UpdateStatus::kFailed);
    EXPECT_NE(result.error.find((dir / name).string()), std::string::npos) << result.error;
  }
  EXPECT_EQ(ReadFile(outside / "Spanish.lng"), old);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Linked.lng"));
}

// A language file nesting 200,000 elements is refused, naming the file and left as it was (an
// indented save of it would grow with the square of its depth); searching such a tree runs out of
// no stack.
TEST(LanguageFileTest, DeeplyNestedFileIsRefused) {
  constexpr int kDepth = 200000;
  std::string bytes = "<?xml version=\"1.0\"?>\n<forms><main>";
  for (int i = 0; i < kDepth; ++i) bytes += "<a>";
  bytes += "<deep>x</deep>";
  for (int i = 0; i < kDepth; ++i) bytes += "</a>";
  bytes += "</main></forms>\n";
  TempDir dir;
  WriteFile(dir / "Deep.lng", bytes);
  const UpdateResult result = UpdateLanguageFile((dir / "Deep.lng").string());
  EXPECT_EQ(result.status, UpdateStatus::kFailed);
  EXPECT_NE(result.error.find((dir / "Deep.lng").string()), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("nest deeper than 32 levels"), std::string::npos) << result.error;
  EXPECT_EQ(ReadFile(dir / "Deep.lng"), bytes);

  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(bytes.c_str()));
  EXPECT_STREQ(FindElement(document, "deep").child_value(), "x");
  EXPECT_FALSE(FindElement(document, "tune"));
}

}  // namespace
}  // namespace languages
