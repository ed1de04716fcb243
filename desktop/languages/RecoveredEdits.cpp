/*
 * Keeps the recovery copies of unsaved documents and an XML record that pairs each copy with its
 * original. Nothing is cached: each operation reads the record from the data folder, and those
 * that change it filter the list and write it back whole. A copy is written before its entry, so a
 * failed write adds no entry. Entries are matched by the exact text of the copy's path.
 */
#include "desktop/languages/RecoveredEdits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "platform/AtomicFile.h"

namespace languages {
namespace {

QString RecordPath(const QString& dataFolder) {
  return QDir(dataFolder).filePath(QString::fromLatin1(kRecoveryRecordName));
}

// A missing or malformed record reads as an empty list, so the first copy kept needs no setup.
std::vector<RecoveredEdit> ReadRecord(const QString& dataFolder) {
  std::vector<RecoveredEdit> edits;
  const std::optional<std::string> bytes = platform::ReadWholeFile(RecordPath(dataFolder).toStdString());
  pugi::xml_document document;
  if (!bytes || !document.load_buffer(bytes->data(), bytes->size())) return edits;
  for (pugi::xml_node edit : document.child("recovered").children("edit"))
    edits.push_back(
        {QString::fromUtf8(edit.attribute("copy").value()), QString::fromUtf8(edit.attribute("original").value())});
  return edits;
}

// An empty list removes the record instead of writing an empty one; having no record to remove
// counts as success.
bool WriteRecord(const QString& dataFolder, const std::vector<RecoveredEdit>& edits, std::string* error) {
  if (edits.empty()) return QFile::remove(RecordPath(dataFolder)) || !QFileInfo::exists(RecordPath(dataFolder));
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("recovered");
  for (const RecoveredEdit& edit : edits) {
    pugi::xml_node node = root.append_child("edit");
    node.append_attribute("copy") = edit.copy.toUtf8().constData();
    node.append_attribute("original") = edit.original.toUtf8().constData();
  }
  std::ostringstream out;
  document.save(out, "  ");
  return platform::WriteFileAtomic(RecordPath(dataFolder).toStdString(), out.str(), error);
}

// Whether anything has the name, a link that leads nowhere included.
bool NameTaken(const QString& path) {
  std::error_code error;
  // symlink_status looks at the link itself, where a plain exists(path) would follow it and report
  // a dangling link's name as free.
  return std::filesystem::exists(std::filesystem::symlink_status(path.toStdString(), error));
}

// `base`, else `base` followed by "-2", "-3"...: a name no file has.
QString FreeName(const QString& base) {
  QString name = base;
  for (int n = 2; NameTaken(name); ++n) name = base + QStringLiteral("-%1").arg(n);
  return name;
}

}  // namespace

std::vector<RecoveredEdit> ListRecoveredEdits(const QString& dataFolder) {
  std::vector<RecoveredEdit> edits = ReadRecord(dataFolder);
  // Filters the returned list only; the record on disk keeps the entry.
  std::erase_if(edits, [](const RecoveredEdit& edit) { return !QFileInfo(edit.copy).isFile(); });
  return edits;
}

QString KeepRecoveryCopy(const QString& dataFolder, const QString& originalPath, const QString& reuse,
                         std::string_view document, std::string* error) {
  const QString original = originalPath.isEmpty() ? QString() : QDir::cleanPath(originalPath);
  const QString name = original.isEmpty() ? QStringLiteral("Untitled.lng") : QFileInfo(original).fileName();
  QStringList places;
  // Places are tried in order until one takes the file. For "/a/Spanish.lng" without `reuse` they
  // are "/a/Spanish.lng.recovery", then "Spanish.lng.recovery" in the data folder; a new document
  // has only "Untitled.lng.recovery" there.
  if (!reuse.isEmpty()) places << reuse;
  if (!original.isEmpty()) places << FreeName(original + QStringLiteral(".recovery"));
  places << FreeName(QDir(dataFolder).filePath(name + QStringLiteral(".recovery")));
  for (const QString& copy : places) {
    if (!platform::WriteFileAtomic(copy.toStdString(), document, error)) continue;
    std::vector<RecoveredEdit> edits = ReadRecord(dataFolder);
    // A reused copy already has an entry; dropping it avoids listing the copy twice and moves it
    // to the end as the newest.
    std::erase_if(edits, [&](const RecoveredEdit& edit) { return edit.copy == copy; });
    edits.push_back({copy, original});
    // Without the record the copy is still there, under the name the caller says.
    WriteRecord(dataFolder, edits, error);
    return copy;
  }
  return {};
}

void ForgetRecoveredEdit(const QString& dataFolder, const QString& copy, bool removeCopy) {
  std::vector<RecoveredEdit> edits = ReadRecord(dataFolder);
  std::erase_if(edits, [&](const RecoveredEdit& edit) { return edit.copy == copy; });
  WriteRecord(dataFolder, edits, nullptr);
  if (removeCopy) QFile::remove(copy);
}

}  // namespace languages
