#pragma once
// Finds a window's widgets, actions and menus by the object names they carry, the way a window
// test reaches them: `NamedChild<QToolButton>(&window, "ToolButton14")`. Exactly one descendant of
// that type and name must exist (direct children only with Qt::FindDirectChildrenOnly); anything
// else ends the test run with a message naming the parent, the type and the name.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace desktop::testing {

template <typename T>
T* NamedChild(const QObject* parent, const char* name, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
  const QList<T*> found = parent ? parent->findChildren<T*>(QString::fromLatin1(name), options) : QList<T*>();
  if (found.size() != 1)
    qFatal("%s: %d children of type %s named \"%s\"", parent ? qPrintable(parent->objectName()) : "(no parent)",
           static_cast<int>(found.size()), T::staticMetaObject.className(), name);
  return found.first();
}

}  // namespace desktop::testing
