/*
 * Puts the texts of an XML language file onto a window's controls. TranslateForm reads and parses
 * the file, finds the form's element, then walks the caller's rows, shapes each text and hands it
 * to the setter for the row's target. The setters choose the Qt call by casting the object found
 * by name and pass over types they do not handle. Each check of the file comes before the first
 * change, so a refused file leaves the window as designed. The toolkit's own texts and the locale
 * need only the language file's name, not its content.
 */
#include "desktop/shell/FormTranslation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTranslator>
#include <QTreeWidget>
#include <QWidget>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "platform/AtomicFile.h"

namespace desktop {
namespace {

// The first element named `name` below `node`, depth first in document order. pugixml's own walk
// keeps no stack, so a file nested however deep is no danger.
pugi::xml_node FindDescendant(pugi::xml_node node, const char* name) {
  return node.find_node(
      [name](pugi::xml_node n) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; });
}

// The order of the casts matters: menus, buttons, labels and group boxes are widgets too, and in
// the last branch they would get a window title instead of their visible text.
void SetCaption(QObject* object, const QString& text) {
  if (auto* action = qobject_cast<QAction*>(object)) {
    action->setText(text);
  } else if (auto* menu = qobject_cast<QMenu*>(object)) {
    menu->setTitle(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(object)) {
    label->setTextFormat(Qt::PlainText);  // a language file's text, never markup or links
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
    group->setTitle(text);
  } else if (auto* widget = qobject_cast<QWidget*>(object)) {
    // A tab page: its caption is the tab's text (the page sits in the tab widget's stack).
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
        const int index = tabs->indexOf(widget);
        // A widget deeper inside a page is no tab itself and gives -1; its text is then dropped,
        // not set as a window title.
        if (index >= 0) tabs->setTabText(index, text);
        return;
      }
    }
    widget->setWindowTitle(text);
  }
}

// Only the first bar splits: "Open|Opens a file" gives the tip "Open" and the status text "Opens a
// file". Without a bar both take the whole text.
void SetHint(QObject* object, const QString& text) {
  const qsizetype bar = text.indexOf('|');
  const QString tip = bar < 0 ? text : text.left(bar);
  const QString status = bar < 0 ? text : text.mid(bar + 1);
  if (auto* action = qobject_cast<QAction*>(object)) {
    action->setToolTip(tip);
    action->setStatusTip(status);
  } else if (auto* widget = qobject_cast<QWidget*>(object)) {
    widget->setToolTip(tip);
    widget->setStatusTip(status);
  }
}

void SetAccessibleName(QObject* object, const QString& text) {
  if (auto* widget = qobject_cast<QWidget*>(object)) SetSpokenName(widget, text.section('|', 0, 0).trimmed());
}

void SetColumnTitle(QObject* object, int column, const QString& text) {
  if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
    if (column < tree->columnCount()) tree->headerItem()->setText(column, text);
  } else if (auto* table = qobject_cast<QTableWidget*>(object)) {
    if (column < table->columnCount()) {
      // A table has no header item for a column until one is set. The table owns the new item.
      if (!table->horizontalHeaderItem(column)) table->setHorizontalHeaderItem(column, new QTableWidgetItem);
      table->horizontalHeaderItem(column)->setText(text);
    }
  } else if (auto* view = qobject_cast<QAbstractItemView*>(object)) {
    // The title goes through the view's model and shows only if that model implements
    // setHeaderData; the base class refuses it.
    if (view->model() && column < view->model()->columnCount())
      view->model()->setHeaderData(column, Qt::Horizontal, text);
  }
}

void SetComboItem(QObject* object, int index, const QString& text) {
  auto* combo = qobject_cast<QComboBox*>(object);
  if (combo && !text.isEmpty() && index < combo->count()) combo->setItemText(index, text);
}

QObject* FindTarget(QWidget* window, const char* name) {
  // findChild looks only at descendants, so the window's own name needs this separate test.
  if (window->objectName() == QLatin1String(name)) return window;
  return window->findChild<QObject*>(QString::fromLatin1(name));
}

}  // namespace

QString LanguageFilePath(const QString& dataFolder, const QString& language) {
  QString path = dataFolder;
  // "data" and "Korean" give "data/Korean.lng". An empty folder gets no slash, which would turn
  // the relative name into a path from the root.
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  return path + language + QStringLiteral(".lng");
}

void SetSpokenName(QWidget* control, const QString& name) {
  control->setAccessibleName(name);
  auto* box = qobject_cast<QComboBox*>(control);
  if (!box || !box->parentWidget()) return;
  const QString labelName = box->objectName() + QStringLiteral("SpokenName");
  // Searching for the derived name among the box's siblings finds the label of an earlier call, so
  // repeated translation does not pile up labels.
  auto* label = box->parentWidget()->findChild<QLabel*>(labelName, Qt::FindDirectChildrenOnly);
  if (!label) {
    label = new QLabel(box->parentWidget());
    label->setObjectName(labelName);
    label->setBuddy(box);
    label->hide();  // never in the layout: only readers see it
  }
  label->setText(name);
}

QString ExpandLineBreaks(QString text) {
  text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return text;
}

bool TranslateForm(QWidget* window, const QString& languageFile, const QString& formName,
                   std::span<const TranslationRow> rows, TextSlots* textSlots) {
  // A regular file of bounded size, not through a link: the data folder may be shared.
  const std::optional<std::string> bytes = platform::ReadWholeFile(languageFile.toStdString());
  if (!bytes) return false;

  pugi::xml_document document;
  if (!document.load_buffer(bytes->data(), bytes->size())) return false;
  const pugi::xml_node root = document.document_element();
  // A "forms" root with nothing in it is refused as well.
  if (std::strcmp(root.name(), "forms") != 0 || !root.first_child()) return false;
  const QByteArray name = formName.toUtf8();
  // The form may sit at any depth below the root; the first element of that name wins.
  const pugi::xml_node form = FindDescendant(root, name.constData());
  if (!form) return false;

  for (const TranslationRow& row : rows) {
    const pugi::xml_node keyNode = form.child(row.key);
    if (!keyNode) continue;  // a key the file lacks keeps the designed text
    // An element without text gives an empty string, which goes on to the setters, unlike a
    // missing key.
    QString text = QString::fromUtf8(keyNode.child_value());
    if (row.expandLineBreaks) text = ExpandLineBreaks(text);
    // Spaces go in after the line breaks are expanded, so they indent only the first line. With
    // leadingSpaces 2 and formatValue 5, "Top %d" ends as "  Top 5".
    if (row.leadingSpaces > 0) text.prepend(QString(row.leadingSpaces, ' '));
    if (row.formatValue >= 0) text.replace(QStringLiteral("%d"), QString::number(row.formatValue));

    // Slot and WindowCaption rows are settled before the lookup by name, because they leave
    // `object` empty.
    if (row.target == TextTarget::Slot) {
      if (textSlots) textSlots->insert(QString::fromLatin1(row.key), text);
      continue;
    }
    if (row.target == TextTarget::WindowCaption) {
      window->setWindowTitle(text);
      continue;
    }
    QObject* object = FindTarget(window, row.object);
    if (!object) continue;
    switch (row.target) {
      case TextTarget::Caption: SetCaption(object, text); break;
      case TextTarget::Hint: SetHint(object, text); break;
      case TextTarget::ColumnTitle: SetColumnTitle(object, row.index, text); break;
      case TextTarget::ComboItem: SetComboItem(object, row.index, text); break;
      case TextTarget::AccessibleName: SetAccessibleName(object, text); break;
      default: break;
    }
  }
  // True means the form was found; rows without a key or an object may still have been passed
  // over.
  return true;
}

QLocale LanguageLocale(const QString& languageFile) {
  const QString name = QFileInfo(languageFile).completeBaseName();
  const QLocale system;
  if (name.isEmpty()) return system;
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    if (QLocale::languageToString(locale.language()).compare(name, Qt::CaseInsensitive) != 0 &&
        locale.nativeLanguageName().compare(name, Qt::CaseInsensitive) != 0)
      continue;
    // On a system set to Austrian German, "German.lng" keeps the Austrian formats; on an English
    // one it gives Qt's default locale for German.
    return system.language() == locale.language() ? system : QLocale(locale.language());
  }
  return system;
}

void UseToolkitTexts(const QString& languageFile) {
  static std::unique_ptr<QTranslator> toolkit;
  // Dropped before the new load, so a language without Qt texts does not keep the previous
  // language's.
  toolkit.reset();  // a translator leaves the application as it goes
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(LanguageLocale(languageFile), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return;  // a language Qt has no texts for: its own English
  // The application does not take ownership; the static pointer keeps the translator alive after
  // this call.
  QCoreApplication::installTranslator(translator.get());
  toolkit = std::move(translator);
}

}  // namespace desktop
