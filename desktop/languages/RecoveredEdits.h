#pragma once
// Unsaved edits of the language editor kept when the program was ended without a question (the
// session or the system's SIGTERM, SIGHUP): a copy of the document beside the file it belongs to,
// never the file itself, since the user never chose to save them. The data folder's record of the
// copies lets the next start of the editor offer them.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace languages {

struct RecoveredEdit {
  QString copy;      // the copy that holds the edits
  QString original;  // the language file they belong to; empty for a document made by New
};

// The record's file in the data folder.
inline constexpr const char* kRecoveryRecordName = "langedit-recovery.xml";

// The kept copies recorded in `dataFolder`, oldest first; a copy no longer on disk is left out.
std::vector<RecoveredEdit> ListRecoveredEdits(const QString& dataFolder);

// Writes `document` as the recovery copy of `original` and records it. The copy is
// "<original>.recovery" (with "-2", "-3"... when that name is taken), or `reuse` when the document
// was opened from that copy; where the original's folder takes no file, and for a new document,
// it goes into the data folder. The copy's path, or empty with `error` said.
QString KeepRecoveryCopy(const QString& dataFolder, const QString& original, const QString& reuse,
                         std::string_view document, std::string* error = nullptr);

// Takes `copy` out of the record; with `removeCopy` the file goes too (its edits were saved or
// discarded by the user).
void ForgetRecoveredEdit(const QString& dataFolder, const QString& copy, bool removeCopy);

}  // namespace languages
