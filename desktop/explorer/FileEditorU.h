#pragma once
// TFileEditor: the built-in editor of a downloaded remote file (QScintilla, line numbers). It keeps
// the file's bytes as they are: its encoding (UTF-16 and UTF-32 known by their byte-order mark,
// else UTF-8 when the bytes read as UTF-8, else Latin-1), its line ends and its byte-order mark. A
// file it cannot show as it is (binary data, NUL bytes) is not loaded. Save writes the local copy
// and asks for the upload (Saved).
#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QStringConverter>
#include <span>

#include "desktop/shell/FormTranslation.h"

class QAction;
class QsciScintilla;
class QStatusBar;
class QToolBar;

namespace desktop {

class TFileEditor : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFileEditor(QWidget* owner = nullptr);

  // The "fileeditor" rows: menu captions and the two texts of the close question.
  static std::span<const TranslationRow> TranslationTable();
  // Applies the language file's "fileeditor" texts.
  void Translate(const QString& languageFile);

  enum class LoadResult { Loaded, Unreadable, NotText };
  // Loads `LocalFileName` into the memo. NotText: the memo could not show the bytes so that Save
  // writes them back unchanged (binary data); nothing is loaded then.
  LoadResult LoadFile();
  // Writes the memo to the local file (the bytes as loaded where unchanged) and emits Saved.
  // False (after "Unable to save file") when it could not: the text stays flagged as changed.
  bool Save();
  // The program closes with changes not saved: they are written to the local copy (which then
  // stays where it is), without a question and without an upload. False when they could not be.
  bool KeepUnsavedText();
  // The last save did not reach the server: the text counts as changed again, so Save (enabled)
  // tries once more and closing asks first.
  void MarkNotUploaded();

  // The remote path the editor's saves go to and the local copy it edits.
  void SetFiles(const QString& remoteFileName, const QString& localFileName);
  // Changes not written to the local copy, or a save that did not reach the server.
  bool IsModified() const { return Modified; }

 signals:
  // The local copy was written: send it to RemoteFileName.
  void Saved();
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // False when the file's encoding cannot hold the text and the user keeps it unsaved; Yes to the
  // question saves the file as UTF-8 from then on.
  bool EncodingHoldsText();
  bool WriteLocalCopy();
  void ComingSoon();
  void TextChanged();
  void UpdateUndo();
  QStringConverter::Encoding encoding_ = QStringConverter::Utf8;
  QByteArray bom_;

  QString RemoteFileName;
  QString LocalFileName;
  QString SaveQuestionText = QStringLiteral("File changed. Save changes?");
  QString SaveQuestionDetail = QStringLiteral("Quillbeck file editor");
  QString Latin1QuestionText = QStringLiteral("This file is in Latin-1, which cannot hold \"%1\". Save it as UTF-8?");
  QString Latin1QuestionDetail = QStringLiteral("No leaves the file as it was and keeps your changes here.");
  bool Modified = false;

  QsciScintilla* SE1;
  QToolBar* ToolBar1;
  QStatusBar* StatusBar1;
  QAction *File1, *New1, *Open1, *Save1, *SaveAs1, *onserver1, *onlocal1, *Print1, *Exit1;
  QAction *Edit1, *Undo1, *Cut1, *Copy1, *Paste1, *Delete1, *Find1, *Findnext1, *Replace1, *SelectAll1;
  QAction *Undo11, *Cut11, *Copy11, *Paste11, *Delete11, *SelectAll11;
  QAction *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton15, *ToolButton5, *ToolButton6, *ToolButton7,
      *ToolButton9, *ToolButton11, *ToolButton12, *ToolButton13;
};

}  // namespace desktop
