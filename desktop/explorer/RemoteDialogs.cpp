/*
 * Builds two dialogs in code: a one-line name prompt, and a property page whose permission boxes
 * and octal field agree. The property constructor puts the mode digits into the read-only field,
 * ticks the boxes from them, and only then connects the clicks. From there each click rewrites the
 * field, and the symbolic text is worked out anew from it. The field is thus the one state that
 * counts, and the caller reads it back once the dialog is done; nothing here changes the remote
 * entry.
 */
#include "desktop/explorer/RemoteDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/explorer/ExplorerPaths.h"
#include "desktop/shell/DialogHelpers.h"

namespace desktop::explorer {

namespace {

// The parent owns the button, so nothing here deletes it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

TRenameForm::TRenameForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RenameForm"));
  Label1 = MakeLabel(this, "Label1");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // With a buddy, a mnemonic in the prompt (an ampersand before a letter) moves the focus to the
  // field.
  Label1->setBuddy(Edit1);
  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"));
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"));
  // Enter in the field then presses this button.
  Button1->setDefault(true);
  auto* buttons = AcceptRejectRow(this, Button1, Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(Edit1);
  layout->addLayout(buttons);
  resize(400, 95);
}

void TRenameForm::SetPrompt(const QString& prompt) { Label1->setText(prompt); }

void TRenameForm::SetName(const QString& name) { Edit1->setText(name); }

// The text comes back exactly as typed: it may be empty or have blanks around it, so the caller
// must check it.
QString TRenameForm::Name() const { return Edit1->text(); }

TPropForm::TPropForm(QWidget* parent, const PropertyTexts& texts, const QString& name, const QString& typeText,
                     const QString& sizeText, const QString& timeText, const QString& permissions,
                     const QString& address, const QString& digits)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PropForm"));
  // The name comes first: "notes.txt" with the caption "Properties" gives "notes.txt Properties".
  setWindowTitle(name + u' ' + texts.caption);
  TabControl1 = new QTabWidget(this);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  // Made without a parent because addTab hands the page to the tab widget.
  auto* page = new QWidget;
  TabControl1->addTab(page, QStringLiteral("General"));

  auto* image = MakeLabel(page, "Image1");
  QMimeDatabase mime;
  // Matching by extension alone keeps Qt from opening a local file that happens to have the remote
  // entry's name.
  const QMimeType type = mime.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  image->setPixmap(QIcon::fromTheme(type.iconName(), QFileIconProvider().icon(QFileIconProvider::File)).pixmap(32, 32));
  auto* nameLabel = MakeLabel(page, "Label4", name);

  Label1 = MakeLabel(page, "Label1", texts.typeLabel);
  Label2 = MakeLabel(page, "Label2", texts.sizeLabel);
  Label3 = MakeLabel(page, "Label3", texts.modifiedLabel);
  Label5 = MakeLabel(page, "Label5", typeText.isEmpty() ? texts.unknownType : typeText);
  // A blank size shows nothing rather than a unit on its own; "1024" with "bytes" reads "1024
  // bytes". The outer trim drops the trailing space when the unit text is empty.
  Label6 =
      MakeLabel(page, "Label6", sizeText.trimmed().isEmpty() ? QString() : (sizeText + u' ' + texts.bytes).trimmed());
  Label7 = MakeLabel(page, "Label7", timeText);
  Label8 = MakeLabel(page, "Label8", texts.attributes);
  Label9 = MakeLabel(page, "Label9", texts.numeric);
  Label10 = MakeLabel(page, "Label10", texts.owner);
  Label11 = MakeLabel(page, "Label11", texts.group);
  Label12 = MakeLabel(page, "Label12", texts.other);
  Label13 = MakeLabel(page, "Label13");
  Edit1 = new QLineEdit(digits, page);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setReadOnly(true);
  // Room for one special digit and the three permission digits.
  Edit1->setMaxLength(4);
  Label9->setBuddy(Edit1);
  Edit2 = new QLineEdit(address, page);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setAccessibleName(texts.address);
  Edit2->setReadOnly(true);
  // Without a frame it looks like a label, yet the address can still be selected and copied.
  Edit2->setFrame(false);
  // An address too long for the field shows its end, where the entry's own name is likely to
  // differ.
  Edit2->setCursorPosition(address.size());

  auto* grid = new QGridLayout(page);
  // A clear gap between each label and its value, whatever the language's label widths.
  grid->setHorizontalSpacing(std::max(12, 2 * grid->horizontalSpacing()));
  grid->addWidget(image, 0, 0);
  grid->addWidget(nameLabel, 0, 1, 1, 3);
  grid->addWidget(Label1, 1, 0);
  grid->addWidget(Label5, 1, 1, 1, 3);
  grid->addWidget(Label2, 2, 0);
  grid->addWidget(Label6, 2, 1, 1, 3);
  grid->addWidget(Label3, 3, 0);
  grid->addWidget(Label7, 3, 1, 1, 3);
  grid->addWidget(Edit2, 4, 0, 1, 4);
  grid->addWidget(Label8, 5, 0);
  const char* columnNames[3][3] = {
      {"Label14", "Label17", "Label20"}, {"Label15", "Label18", "Label21"}, {"Label16", "Label19", "Label22"}};
  const QString columnTexts[3] = {texts.read, texts.write, texts.execute};
  for (int column = 0; column < 3; ++column)
    grid->addWidget(MakeLabel(page, columnNames[0][column], columnTexts[column]), 5, 1 + column);
  QLabel* rowLabels[3] = {Label10, Label11, Label12};
  const char* boxNames[3][3] = {{"CheckBox4", "CheckBox5", "CheckBox6"},
                                {"CheckBox1", "CheckBox2", "CheckBox3"},
                                {"CheckBox7", "CheckBox8", "CheckBox9"}};
  // The weights of read, write and execute within one octal digit, in column order.
  const int bits[3] = {4, 2, 1};
  const bool readable = !digits.isEmpty();
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(rowLabels[row], 6 + row, 0);
    for (int column = 0; column < 3; ++column) {
      auto* box = new QCheckBox(page);
      box->setObjectName(QLatin1String(boxNames[row][column]));
      // The box carries no text of its own, so a screen reader needs the row and column put
      // together.
      box->setAccessibleName(rowLabels[row]->text() + u' ' + columnTexts[column]);
      box->setEnabled(readable);
      Boxes[row][column] = box;
      grid->addWidget(box, 6 + row, 1 + column);
    }
  }
  grid->addWidget(Label9, 9, 0);
  grid->addWidget(Edit1, 9, 1);
  grid->addWidget(Label13, 9, 2, 1, 2);
  // The empty row below takes up spare height, keeping the others together at the top.
  grid->setRowStretch(10, 1);

  // Needs Edit1 and all of Boxes in place, as it reads the one and sets the other.
  ShowBoxes();
  Label13->setText(permissions);  // as listed, until a box changes the digits
  // Only now are the clicks wired, so that filling the boxes above changed nothing.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      connect(Boxes[row][column], &QCheckBox::clicked, this,
              [this, row, bit = bits[column]](bool checked) { BoxClicked(row, bit, checked); });

  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"));
  Button2 = MakeButton(this, "Button2", texts.cancel);
  Button1->setDefault(true);
  auto* buttons = AcceptRejectRow(this, Button1, Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TabControl1);
  layout->addLayout(buttons);
  resize(384, 397);
}

// Ticks the boxes from the last three digits, so a leading special digit is passed over: "4755"
// gives 7, 5, 5, which is everything for the owner, and read and execute for group and other. With
// fewer than three digits the boxes stay as they are.
void TPropForm::ShowBoxes() {
  const QString digits = Edit1->text();
  if (digits.size() < 3) return;
  const int bits[3] = {4, 2, 1};
  for (int row = 0; row < 3; ++row) {
    const int value = digits[digits.size() - 3 + row].digitValue();
    // digitValue is -1 for a character that is no digit, and 8 and 9 are not octal; such a row is
    // left alone.
    if (value < 0 || value > 7) continue;
    for (int column = 0; column < 3; ++column) Boxes[row][column]->setChecked((value & bits[column]) != 0);
  }
}

// The field must be rewritten first, since the symbolic text is derived from it. The owner's
// execute box, for instance, arrives as row 0, bit 1.
void TPropForm::BoxClicked(int row, int bit, bool checked) {
  Edit1->setText(WithBit(Edit1->text(), row, bit, checked));
  Label13->setText(SymbolicMode(Edit1->text()));
}

// Without a click this is still the text the constructor put in, and empty if there was no mode.
QString TPropForm::Digits() const { return Edit1->text(); }

}  // namespace desktop::explorer
