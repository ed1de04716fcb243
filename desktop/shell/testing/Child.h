#pragma once
// Window tests reach a window's controls as a user's tools do: by the object names the controls
// carry, never through the window's members.
#include <gtest/gtest.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace desktop::testing {

// The one object of type T named `name` under `owner`, at any depth, that belongs to the owner's
// own window (a dialog open above it may have controls of the same names). None, or more than
// one, is a fault of the test: it fails at once, naming the owner, the type and the name.
template <class T>
T* Child(const QObject* owner, const char* name) {
  QList<T*> mine;
  if (owner) {
    const auto* ownerWidget = qobject_cast<const QWidget*>(owner);
    for (T* found : owner->findChildren<T*>(QString::fromLatin1(name))) {
      const auto* widget = qobject_cast<const QWidget*>(found);
      // A pop-up menu is a window of its own, held by a widget of the owner's window.
      const QWidget* home = widget && widget->isWindow() && widget->parentWidget() ? widget->parentWidget() : widget;
      if (!home || !ownerWidget || home->window() == ownerWidget->window()) mine.append(found);
    }
  }
  if (mine.size() != 1) {
    ADD_FAILURE() << mine.size() << " objects of type " << T::staticMetaObject.className() << " named " << name
                  << " in " << (owner ? owner->objectName().toStdString() : std::string("(no owner)"));
    std::abort();
  }
  return mine.first();
}
template <class T>
T* Child(const QObject& owner, const char* name) {
  return Child<T>(&owner, name);
}
template <class T, class Owner>
T* Child(const std::unique_ptr<Owner>& owner, const char* name) {
  return Child<T>(owner.get(), name);
}

}  // namespace desktop::testing
