#pragma once
// The profile export and import dialog: a check list of profiles (address, description, rule
// count), the "Don't export user names and passwords" box for export, and the confirm button.
#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <span>

#include "desktop/shell/FormTranslation.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tasks {

// The dialog's rows of the "importexport" element of the language files.
std::span<const desktop::TranslationRow> ImportExportTranslationRows();

class TExportImportForm : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Import, Export };

  TExportImportForm(QWidget* owner, Mode mode);

  // Applies the form element "importexport" of the language file.
  void Translate(const QString& languageFile);
  // One profile; rows start checked.
  void AddRow(const QString& address, const QString& description, int ruleCount, int protocol);
  // The checked rows, in list order.
  QList<int> CheckedRows() const;
  // Export: the box is checked, so user names and passwords stay out of the file.
  bool LeaveOutCredentials() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* Label1;
  QTreeWidget* ListView1;
  QCheckBox* CheckBox1;
  QPushButton* Button1;
  QPushButton* Button2;
  QString Slot(const char* key, const char* english) const;
  Mode mode_;
  QHash<QString, QString> slots_;
};

}  // namespace tasks
