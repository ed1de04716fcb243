/*
 * Builds the dialog in two stages: the constructor lays out empty widgets, and Fill then puts in
 * the texts, so it must run before there is anything to read. Fill can run again, for instance
 * with the texts of another language, because it replaces the rows. The link is an ordinary label
 * whose clicks arrive through the event filter, which reads the address back from the label's own
 * text.
 */
#include "desktop/main/AboutBox.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "QuilVersion.h"
#include "desktop/main/MainWindow.h"
#include "desktop/shell/DialogHelpers.h"

namespace desktop {

// The C locale is needed because __DATE__ has English month names whatever the user's language.
// The date is that of the last compilation of this source file, so a build that reuses its object
// file keeps the older day.
QDate BuildDate() {
  // __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day.
  return QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
}

TFTPAbout::TFTPAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FTPAbout"));
  desktop::AddHelpKey(this, QStringLiteral("general.html"));
  auto* layout = new QVBoxLayout(this);
  auto* Label10 = new QLabel(QStringLiteral("<b><i>Quillbeck</i></b>"), this);
  Label10->setObjectName(QStringLiteral("Label10"));
  Label10->setAlignment(Qt::AlignCenter);
  QFont big = Label10->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  Label10->setFont(big);
  auto* Label11 = new QLabel(QStringLiteral("<i>Download/Upload schedule manager</i>"), this);
  Label11->setObjectName(QStringLiteral("Label11"));
  Label11->setAlignment(Qt::AlignCenter);
  layout->addWidget(Label10);
  layout->addWidget(Label11);
  zevListView1 = new QTreeWidget(this);
  zevListView1->setObjectName(QStringLiteral("zevListView1"));
  zevListView1->setColumnCount(2);
  zevListView1->setHeaderHidden(true);
  zevListView1->setRootIsDecorated(false);
  zevListView1->setSelectionMode(QAbstractItemView::NoSelection);
  zevListView1->setFocusPolicy(Qt::NoFocus);
  zevListView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(zevListView1);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  // Plain text keeps markup in a translated text from being interpreted, so the address shown is
  // exactly the string that eventFilter parses.
  Label2->setTextFormat(Qt::PlainText);
  Label2->setCursor(Qt::PointingHandCursor);
  // QLabel has no clicked signal, so the dialog watches the label's mouse events itself.
  Label2->installEventFilter(this);
  Label2->setStyleSheet(QStringLiteral("color: navy; text-decoration: underline;"));
  layout->addWidget(Label2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Button1"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(392, 406);
}

// A number absent from the hash gives an empty string, so its cell stays blank and the row
// remains.
void TFTPAbout::Fill(const QHash<int, QString>& texts) {
  const QString version = QStringLiteral(QUIL_VERSION_STRING);
  // Positions matter: the loop below styles rows 0 and 2 by index, so a row inserted above them
  // means changing those tests too.
  const std::pair<QString, QString> rows[] = {
      {QString(), texts.value(47)},
      {QString(), QString()},
      {texts.value(48), texts.value(0)},
      {texts.value(49), version},
      {texts.value(60), QLocale().toString(BuildDate(), QLocale::LongFormat)},
      {texts.value(50), texts.value(51)},
      {texts.value(61), texts.value(62)},
      {texts.value(52), texts.value(53)},
  };
  zevListView1->clear();
  int index = 0;
  for (const auto& [label, value] : rows) {
    // Passing the tree as parent appends the item and gives the tree ownership; clear() deletes it
    // on the next Fill.
    auto* item = new QTreeWidgetItem(zevListView1, {label, value});
    item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
    if (index == 0 || index == 2) item->setFont(1, font);
    if (index == 0) {
      for (int column = 0; column < 2; ++column) {
        item->setBackground(column, QColor(128, 128, 128));
        item->setForeground(column, Qt::white);
      }
    }
    ++index;
  }
  Label2->setText(texts.value(53));
  zevListView1->setAccessibleName(texts.value(47));
}

bool TFTPAbout::eventFilter(QObject* watched, QEvent* event) {
  // A click on the link opens it, when it is an https address (never another scheme).
  if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
    // QUrl lowercases the scheme, so "HTTPS" passes too, while a text without a scheme yields an
    // empty one and opens nothing.
    const QUrl address(Label2->text());
    if (address.scheme() == QLatin1String("https")) UrlOpener(address);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace desktop
