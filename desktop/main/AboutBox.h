#pragma once
// TFTPAbout: the About box (product name, version, release date, the maker's notice, the licence
// and the maker's address).
#include <QDate>
#include <QDialog>
#include <QHash>

class QLabel;
class QTreeWidget;

namespace desktop {

// The day this program was built.
QDate BuildDate();

class TFTPAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFTPAbout(QWidget* parent = nullptr);
  // The rows from the message texts of the current language (string_N by N).
  void Fill(const QHash<int, QString>& messageTexts);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidget* zevListView1 = nullptr;
  QLabel* Label2 = nullptr;  // the web address as a link (opened only when it is an https address)
};

}  // namespace desktop
