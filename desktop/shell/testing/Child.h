#pragma once
// Window tests reach a window's controls as a user's tools do: by the object names the controls
// carry, never through the window's members.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <cstdlib>

namespace desktop::testing {

// The object of type T named `name` under `parent`, at any depth. A name that is not there is a
// fault of the test: it fails at once, saying which name.
template <class T>
T* Child(const QObject& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  if (!found) {
    ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name << " in "
                  << parent.objectName().toStdString();
    std::abort();
  }
  return found;
}

}  // namespace desktop::testing
