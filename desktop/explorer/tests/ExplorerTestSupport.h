#pragma once
// Shared steps of the explorer window tests: open the window on a profile, wait for listings, find
// and click rows, and answer the explorer's own small dialogs.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "desktop/explorer/ExplorerLog.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/LocalPane.h"
#include "desktop/shell/testing/Child.h"
#include "tests/support/Waiting.h"

namespace explorertest {

constexpr int kWaitMs = testsupport::kEventWaitMs;  // a bound for a hang, not a measured time

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

using desktop::testing::Child;

inline QTableView* RemoteList(const QWidget& window) { return Child<QTableView>(&window, "ListView1"); }
inline QToolButton* DownloadButton(const QWidget& window) { return Child<QToolButton>(&window, "ToolButton14"); }
inline QComboBox* RemotePathBox(const QWidget& window) { return Child<QComboBox>(&window, "ComboBox2"); }
inline QString LogText(const QWidget& window) { return Child<QPlainTextEdit>(&window, "Memo1")->toPlainText(); }
inline desktop::explorer::TLocalPane* LocalPaneOf(const QWidget& window) {
  return Child<desktop::explorer::TLocalPane>(&window, "LocalPane");
}

// The names of the rows in list order.
inline QStringList RowNames(const desktop::explorer::TFTPExplorer& window) {
  QStringList names;
  const QAbstractItemModel* rows = RemoteList(window)->model();
  for (int row = 0; row < rows->rowCount(); ++row) names << rows->index(row, 0).data().toString();
  return names;
}

inline QModelIndex RowIndex(const desktop::explorer::TFTPExplorer& window, const QString& name) {
  const int row = static_cast<int>(RowNames(window).indexOf(name));
  return row < 0 ? QModelIndex() : RemoteList(window)->model()->index(row, 0);
}

// Waits until the list shows `folder` (as the path box says) with its entries and the transfer
// buttons are back.
inline bool WaitForFolder(desktop::explorer::TFTPExplorer& window, const QString& folder) {
  return QTest::qWaitFor(
      [&] {
        return RemotePathBox(window)->currentText() == folder && RemoteList(window)->model()->rowCount() > 0 &&
               DownloadButton(window)->isEnabled();
      },
      kWaitMs);
}

inline bool ShowsRow(desktop::explorer::TFTPExplorer& window, const QString& name, bool present = true) {
  return QTest::qWaitFor(
      [&] { return RowNames(window).contains(name) == present && DownloadButton(window)->isEnabled(); }, kWaitMs);
}

inline void ClickRow(desktop::explorer::TFTPExplorer& window, const QString& name) {
  const QModelIndex index = RowIndex(window, name);
  RemoteList(window)->scrollTo(index);
  QTest::mouseClick(RemoteList(window)->viewport(), Qt::LeftButton, {}, RemoteList(window)->visualRect(index).center());
}

inline void DoubleClickRow(desktop::explorer::TFTPExplorer& window, const QString& name) {
  const QModelIndex index = RowIndex(window, name);
  RemoteList(window)->scrollTo(index);
  const QPoint at = RemoteList(window)->visualRect(index).center();
  QTest::mouseClick(RemoteList(window)->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(RemoteList(window)->viewport(), Qt::LeftButton, {}, at);
}

// Runs `answer` on the next modal dialog that opens (a rename or properties dialog).
inline void AnswerNextDialog(std::function<void(QDialog*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      answer(dialog);
    }
  });
  timer->start(20);
}

}  // namespace explorertest
