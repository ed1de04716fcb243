#pragma once
// The task editor's and the rule wizard's controls, found by the object names they carry.
#include <gtest/gtest.h>

#include <QObject>
#include <QWidget>
#include <memory>

namespace desktop::editor::testing {

// The control `name` of `owner` (of its own window: a wizard open above the editor has controls of
// the same names); a missing control fails the test.
template <class T>
T* Child(const QObject* owner, const char* name) {
  const QString wanted = QString::fromLatin1(name);
  for (T* found : owner->findChildren<T*>(wanted)) {
    const auto* widget = qobject_cast<const QWidget*>(found);
    if (!widget || !owner->isWidgetType() || widget->window() == owner) return found;
  }
  ADD_FAILURE() << "no control " << name;
  return nullptr;
}
template <class T>
T* Child(const QObject& owner, const char* name) {
  return Child<T>(&owner, name);
}
template <class T, class Owner>
T* Child(const std::unique_ptr<Owner>& owner, const char* name) {
  return Child<T>(owner.get(), name);
}

}  // namespace desktop::editor::testing
