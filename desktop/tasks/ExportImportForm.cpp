/*
 * One dialog serves both import and export of server profiles; the mode given to the constructor
 * decides its wording and whether the credentials box shows. The caller fills it with AddRow and
 * may call Translate, and both belong before showing, because showEvent picks the texts for the
 * mode and fits the columns to the rows. Afterwards CheckedRows and LeaveOutCredentials read the
 * choices straight from the widgets.
 */
#include "desktop/tasks/ExportImportForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/FormTranslation.h"
#include "desktop/tasks/RowTexts.h"
#include "desktop/tasks/TaskRowDelegate.h"

namespace tasks {

namespace {

using desktop::TextTarget;

// The Slot rows are texts that differ between import and export, or belong to only one of them;
// they are kept until showEvent chooses. The other rows name the widget that takes the text, so
// the object names set in the constructor must match this table.
constexpr desktop::TranslationRow kImportExportRows[] = {
    {"S1423", TextTarget::Slot},
    {"S1424", TextTarget::Slot},
    {"S1425", TextTarget::Slot},
    {"S1426", TextTarget::Slot},
    {"S1427", TextTarget::Slot},
    {"S1428", TextTarget::Slot},
    {"S1429", TextTarget::Caption, "Button2"},
    {"S1430", TextTarget::ColumnTitle, "ListView1", 0},
    {"S1431", TextTarget::ColumnTitle, "ListView1", 1},
    {"S1432", TextTarget::ColumnTitle, "ListView1", 2},
    {"S1433", TextTarget::Caption, "CheckBox1"},
};

}  // namespace

std::span<const desktop::TranslationRow> ImportExportTranslationRows() { return kImportExportRows; }

TExportImportForm::TExportImportForm(QWidget* owner, Mode mode) : QDialog(owner), mode_(mode) {
  setObjectName(QStringLiteral("ExportImportForm"));
  desktop::AddHelpKey(this, QStringLiteral("import-export.html"));
  resize(436, 430);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel2"));
  // Without this the child widget would not paint its own window colour, and the white palette
  // below would have no effect.
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);
  panel->setFixedHeight(39);
  Label1 = new QLabel(panel);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->addWidget(Label1);

  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setColumnCount(3);
  // English column titles, replaced by Translate where the language file has the keys S1430 to
  // S1432.
  ListView1->setHeaderLabels(
      {QStringLiteral("Server address"), QStringLiteral("Description"), QStringLiteral("Task count")});
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->header()->setSectionsClickable(false);
  ListView1->header()->resizeSection(0, 150);
  ListView1->header()->resizeSection(1, 150);
  ListView1->header()->resizeSection(2, 90);

  CheckBox1 = new QCheckBox(QStringLiteral("Don't export user names and passwords"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  // Secrets leave the machine only when the user asks for it.
  CheckBox1->setChecked(true);
  // In import mode the box is hidden but stays checked, so LeaveOutCredentials still returns true
  // there.
  CheckBox1->setVisible(mode == Mode::Export);

  // Created without a caption; showEvent sets it, since it depends on the mode.
  Button1 = new QPushButton(this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));

  QHBoxLayout* buttons = desktop::AcceptRejectRow(this, Button1, Button2);
  buttons->insertWidget(0, CheckBox1);
  auto* layout = new QVBoxLayout(this);
  // No side or top margins here, so the white panel reaches the window's edges; the body layout
  // below brings its own.
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(panel);
  auto* body = new QVBoxLayout;
  // The side margins of 18 are counted again in showEvent's width sum, so change both together.
  body->setContentsMargins(18, 8, 18, 0);
  body->addWidget(ListView1);
  body->addLayout(buttons);
  layout->addLayout(body);
}

void TExportImportForm::Translate(const QString& languageFile) {
  desktop::TranslateForm(this, languageFile, QStringLiteral("importexport"), kImportExportRows, &slots_);
}

// Falls back to the English text when the key is missing or its text is empty, which also covers a
// form that was never translated.
QString TExportImportForm::Slot(const char* key, const char* english) const {
  const QString text = slots_.value(QString::fromLatin1(key));
  return text.isEmpty() ? QString::fromUtf8(english) : text;
}

void TExportImportForm::showEvent(QShowEvent* event) {
  const bool import = mode_ == Mode::Import;
  setWindowTitle(import ? Slot("S1423", "Import servers profiles") : Slot("S1425", "Export servers profiles"));
  Label1->setText(import ? Slot("S1424", "Select which profiles you would like to import")
                         : Slot("S1426", "Select which profiles you would like to export"));
  Button1->setText(import ? Slot("S1427", "Import") : Slot("S1428", "Export..."));
  // Taken from the label just set, so a screen reader names the list by the same instruction the
  // user sees.
  ListView1->setAccessibleName(Label1->text());
  // Addresses and column titles are never cut, in any language: each column takes what it shows
  // and the window widens to hold the columns side by side.
  int columns = 0;
  for (int column = 0; column < ListView1->columnCount(); ++column) {
    // The designed width is read first because the next call overwrites it. A column designed at
    // 150 whose contents need 210 ends at 210; one needing only 80 goes back to 150.
    const int designed = ListView1->columnWidth(column);
    ListView1->resizeColumnToContents(column);
    ListView1->setColumnWidth(column, std::max(designed, ListView1->columnWidth(column)));
    columns += ListView1->columnWidth(column);
  }
  // The body's side margins, the list's frame and room for its scroll bar.
  const int chrome = 2 * 18 + 2 * ListView1->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Only widens: a window already wide enough keeps its size, and the height is left alone.
  if (width() < columns + chrome) resize(columns + chrome, height());
  QDialog::showEvent(event);
  ListView1->setFocus();
}

// The list owns the new item. Rows start checked, so a profile takes part unless the user clears
// it.
void TExportImportForm::AddRow(const QString& address, const QString& description, int ruleCount, int protocol) {
  auto* item = new QTreeWidgetItem(ListView1, {address, description, QString::number(ruleCount)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Checked);
  item->setIcon(0, QIcon(RowImage(ProtocolImage(protocol))));
}

// Returns zero-based positions in the order of the AddRow calls, for the caller to match against
// its own list. With three rows and the middle one cleared the result is 0 and 2; with none
// checked it is empty.
QList<int> TExportImportForm::CheckedRows() const {
  QList<int> rows;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
    if (ListView1->topLevelItem(i)->checkState(0) == Qt::Checked) rows << i;
  return rows;
}

bool TExportImportForm::LeaveOutCredentials() const { return CheckBox1->isChecked(); }

}  // namespace tasks
