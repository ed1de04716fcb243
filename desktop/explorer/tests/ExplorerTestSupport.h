#pragma once
// Shared steps of the explorer window tests: open the window on a profile, wait for listings, find
// and click rows, and answer the explorer's own small dialogs.
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "desktop/explorer/ExplorerLog.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/RemoteListModel.h"

namespace explorertest {

constexpr int kWaitMs = 20000;  // a deadline for the server, not a measured time

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// The names of the rows in list order.
inline QStringList RowNames(const desktop::explorer::TFTPExplorer& window) {
  QStringList names;
  for (int row = 0; row < window.RemoteProxy->rowCount(); ++row)
    names << window.RemoteModel->Name(window.RemoteProxy->mapToSource(window.RemoteProxy->index(row, 0)).row());
  return names;
}

inline QModelIndex RowIndex(const desktop::explorer::TFTPExplorer& window, const QString& name) {
  const int row = static_cast<int>(RowNames(window).indexOf(name));
  return row < 0 ? QModelIndex() : window.RemoteProxy->index(row, 0);
}

// Waits until the list shows `folder` with its entries and the transfer buttons are back.
inline bool WaitForFolder(desktop::explorer::TFTPExplorer& window, const QString& folder) {
  return QTest::qWaitFor(
      [&] {
        return window.CurrentRemoteFolder == folder && window.RemoteProxy->rowCount() > 0 &&
               window.ToolButton14->isEnabled();
      },
      kWaitMs);
}

inline bool ShowsRow(desktop::explorer::TFTPExplorer& window, const QString& name, bool present = true) {
  return QTest::qWaitFor([&] { return RowNames(window).contains(name) == present && window.ToolButton14->isEnabled(); },
                         kWaitMs);
}

inline void ClickRow(desktop::explorer::TFTPExplorer& window, const QString& name) {
  const QModelIndex index = RowIndex(window, name);
  window.ListView1->scrollTo(index);
  QTest::mouseClick(window.ListView1->viewport(), Qt::LeftButton, {}, window.ListView1->visualRect(index).center());
}

inline void DoubleClickRow(desktop::explorer::TFTPExplorer& window, const QString& name) {
  const QModelIndex index = RowIndex(window, name);
  window.ListView1->scrollTo(index);
  const QPoint at = window.ListView1->visualRect(index).center();
  QTest::mouseClick(window.ListView1->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(window.ListView1->viewport(), Qt::LeftButton, {}, at);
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
