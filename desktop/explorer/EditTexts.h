#pragma once
// The texts of the explorer's edits that are not the editor window's own: the questions and
// failures of the edit round trip, the program's question at its end, and the window that lists
// the copies kept for the next start. They live in the language files' "fileeditor" element.
#include <QString>
#include <span>

#include "desktop/shell/FormTranslation.h"
#include "engine/transports/BaseTransport.h"

namespace desktop {

struct EditTexts {
  QString changedOnServer = QStringLiteral("%1 was changed on the server after it was opened here.");
  QString goneFromServer = QStringLiteral("%1 was removed or renamed on the server after it was opened here.");
  QString notCompared = QStringLiteral(
      "Whether %1 was changed on the server since it was opened here cannot be told: the server did not list its "
      "folder.");
  QString notComparedChoice =
      QStringLiteral("Yes: replace the server's file with your version. No: upload nothing; your changes stay in %1.");
  QString changedOnServerChoice = QStringLiteral(
      "Yes: replace it with your version. No: keep both, yours as %1. Cancel: upload nothing; your changes stay in "
      "%2.");
  QString tooLarge =
      QStringLiteral("This file is larger than %1 MiB: the built-in editor does not open files this large.");
  QString openAtExit = QStringLiteral("Files open for editing: %1. Exit all the same?");
  QString keptAtExit =
      QStringLiteral("Changes that did not reach the server are kept and offered again at the next start.");
  QString removeQuestion = QStringLiteral("Remove %1?");
  QString removeDetail = QStringLiteral("Its changes are lost.");
  QString noProfile = QStringLiteral("No profile connects to %1 as %2.");
  QString copyStays = QStringLiteral("The copy stays in %1.");
  QString uploadQuestion = QStringLiteral("File was changed. Upload file?");
  QString uploadFailed = QStringLiteral("The changed file could not be uploaded to %1.");
  QString changesKept = QStringLiteral("Your changes are kept in %1.");
  QString openFailed = QStringLiteral("%1 could not be opened for editing.");
  // Why a transfer failed, by TransportFailureKind; %1 is the error as the log has it.
  QString loginRefused = QStringLiteral("The server refused the login: %1");
  QString unreachable = QStringLiteral("The server could not be reached: %1");
  QString permission = QStringLiteral("The server refused access to the file: %1");
  QString noSpace = QStringLiteral("The server has no room for the file: %1");
  QString localFile = QStringLiteral("The file on this computer could not be read or written: %1");
  QString otherFailure = QStringLiteral("The transfer failed: %1");
  QString unknownFailure = QStringLiteral("The transfer's log says why.");
  QString binaryFile = QStringLiteral("The built-in editor cannot show this file without changing it (binary data).");
  QString chooseProgram = QStringLiteral("Choose an editor program in the options to edit it.");
  QString offerProgram = QStringLiteral("Open it in the configured editor program (%1)?");
  QString offerApplication = QStringLiteral("Open it in the default application?");
  QString error = QStringLiteral("Error!");
  QString cannotCreateFolder = QStringLiteral("Unable to create folder %1");
  QString uploading = QStringLiteral("Uploading...");
  QString notUploaded = QStringLiteral("Not uploaded: %1");

  // The sentence that says why a transfer failed.
  QString Reason(const TransportFailure& failure) const;
  // A box's text: what failed, then why.
  QString WithReason(const QString& what, const TransportFailure& failure) const {
    return what + QStringLiteral("\n\n") + Reason(failure);
  }
};

// The rows: the texts above (slots), then the captions of the kept-copies window (TKeptEditsForm).
std::span<const TranslationRow> EditTextRows();
// The texts from `languageFile` ("fileeditor"); the designed ones where it has none.
EditTexts LoadEditTexts(const QString& languageFile);

}  // namespace desktop
