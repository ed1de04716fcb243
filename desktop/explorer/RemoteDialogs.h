#pragma once
// The two small dialogs of the remote list's commands: TRenameForm (a name for a new folder or a
// rename) and TPropForm (an entry's properties with its nine permission boxes kept in step with
// the octal field).
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace desktop::explorer {

// Asks for one name.
class TRenameForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRenameForm(QWidget* parent = nullptr);

  void SetPrompt(const QString& prompt);  // the text above the name
  void SetName(const QString& name);
  QString Name() const;

 private:
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
};

// The texts the properties dialog shows, translated by the explorer.
struct PropertyTexts {
  QString caption, typeLabel, sizeLabel, modifiedLabel, attributes, owner, group, other, numeric, cancel, unknownType,
      bytes, read, write, execute, address;
};

// Shows one remote entry: type, size, time, address and its rights. The octal field changes only
// through the boxes; a leading special digit (set-user-id, set-group-id, sticky) is kept as it is.
class TPropForm : public QDialog {
  Q_OBJECT
 public:
  // `digits` are the entry's mode digits ("750", "4755"); empty when the listing gave no mode the
  // dialog can read: the boxes are then disabled.
  TPropForm(QWidget* parent, const PropertyTexts& texts, const QString& name, const QString& typeText,
            const QString& sizeText, const QString& timeText, const QString& permissions, const QString& address,
            const QString& digits);

  // The octal field as the boxes left it.
  QString Digits() const;

 private:
  QTabWidget* TabControl1;
  QPushButton* Button1;
  QPushButton* Button2;
  QLabel *Label1, *Label2, *Label3, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11, *Label12, *Label13;
  QLineEdit* Edit1;  // the octal field, read-only
  QLineEdit* Edit2;  // the address
  // Rows owner, group, other; columns read, write, execute (CheckBox4..6, 1..3, 7..9).
  QCheckBox* Boxes[3][3];

  void BoxClicked(int row, int bit, bool checked);
  void ShowBoxes();
};

}  // namespace desktop::explorer
