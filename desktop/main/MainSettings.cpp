/*
 * Reads and changes single sections of the settings file through an XML tree. Reads and writes
 * alike begin with the same load, which tells a missing file from an unreadable one; results are
 * filled in only after a good load. A write changes its own elements in the loaded tree and then
 * replaces the whole file, so the other sections' elements are carried over.
 */
#include "desktop/main/MainSettings.h"

#include <QFileInfo>
#include <pugixml.hpp>
#include <sstream>

#include "platform/AtomicFile.h"

namespace desktop {
namespace {

SettingsFile Load(const QString& path, pugi::xml_document& document) {
  if (!QFileInfo::exists(path)) return SettingsFile::Missing;
  const auto bytes = platform::ReadWholeFile(path.toStdString());
  if (!bytes) return SettingsFile::Unreadable;
  // A file that parses but whose root is not `settings` counts as unreadable, which also keeps the
  // write functions from replacing it.
  if (!document.load_buffer(bytes->data(), bytes->size()) || std::string_view(document.document_element().name()) != "settings")
    return SettingsFile::Unreadable;
  return SettingsFile::Read;
}

}  // namespace

SettingsFile ReadSettingsSection(const QString& path, const char* section, QHash<QString, QString>& values) {
  pugi::xml_document document;
  const SettingsFile status = Load(path, document);
  if (status != SettingsFile::Read) return status;
  // An absent section gives a null node without children: nothing is added and the status is still
  // Read. Of two children with the same name the later one wins.
  for (pugi::xml_node child : document.document_element().child(section).children())
    if (child.type() == pugi::node_element) values.insert(QString::fromUtf8(child.name()), QString::fromUtf8(child.text().get()));
  return status;
}

SettingsFile ReadMainOptions(const QString& path, MainOptions& options) {
  QHash<QString, QString> values;
  const SettingsFile status = ReadSettingsSection(path, "tune", values);
  if (status != SettingsFile::Read) return status;
  // Text that is not a number converts to 0 and so means off; " 1 " is trimmed and means on.
  auto on = [&](const char* key) { return values.value(QString::fromLatin1(key)).trimmed().toInt() != 0; };
  options.tray_icon = on("tray_icon");
  options.task_bar = on("task_bar");
  options.noclose = on("noclose");
  options.start_minimized = on("start_minimized");
  options.show_hint = on("show_hint");
  options.hook_main_window = on("hook_main_window");
  options.use_def_proxy = on("use_def_proxy");
  if (!options.tray_icon && !options.task_bar) options.task_bar = true;
  // This comes after the test above, so with both icons off and `noclose` on the result is both
  // icons on.
  if (options.noclose) options.tray_icon = true;
  return status;
}

SettingsFile ReadMainLayout(const QString& path, MainLayout& layout) {
  pugi::xml_document document;
  const SettingsFile status = Load(path, document);
  if (status != SettingsFile::Read) return status;
  const pugi::xml_node main = document.document_element().child("main");
  // A missing element or section reads as 0 here, which the layout takes as not set.
  layout.formWidth = main.child("main_form_width").text().as_int();
  layout.formHeight = main.child("main_form_height").text().as_int();
  layout.listHeight = main.child("main_lv_height").text().as_int();
  for (int column = 0; column < 4; ++column)
    layout.columns[column] =
        main.child("main_lv_columns").child(("main_lv_column" + std::to_string(column)).c_str()).text().as_int();
  return status;
}

bool WriteMainLayout(const QString& path, const MainLayout& layout) {
  pugi::xml_document document;
  if (Load(path, document) != SettingsFile::Read) return false;
  pugi::xml_node root = document.document_element();
  pugi::xml_node main = root.child("main");
  if (!main) main = root.prepend_child("main");
  // Reuses the element when it exists, so repeated writes do not pile up duplicates.
  auto set = [](pugi::xml_node parent, const std::string& key, int value) {
    pugi::xml_node leaf = parent.child(key.c_str());
    if (!leaf) leaf = parent.append_child(key.c_str());
    leaf.text().set(value);
  };
  set(main, "main_form_height", layout.formHeight);
  set(main, "main_form_width", layout.formWidth);
  set(main, "main_lv_height", layout.listHeight);
  pugi::xml_node columns = main.child("main_lv_columns");
  if (!columns) columns = main.append_child("main_lv_columns");
  for (int column = 0; column < 4; ++column) set(columns, "main_lv_column" + std::to_string(column), layout.columns[column]);
  std::ostringstream out;
  // The declaration is left out of the saved tree because the next line puts its own in front;
  // with both, the file would have two.
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return platform::WriteFileAtomic(path.toStdString(), "<?xml version=\"1.0\"?>\r\n" + out.str(), nullptr, 0600);
}

bool WriteSettingsValue(const QString& path, const char* section, const char* key, const QString& value) {
  pugi::xml_document document;
  if (Load(path, document) != SettingsFile::Read) return false;
  pugi::xml_node root = document.document_element();
  pugi::xml_node node = root.child(section);
  if (!node) node = root.append_child(section);
  pugi::xml_node leaf = node.child(key);
  if (!leaf) leaf = node.append_child(key);
  leaf.text().set(value.toUtf8().constData());
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  // Mode 0600 leaves the file readable and writable by its owner only.
  return platform::WriteFileAtomic(path.toStdString(), "<?xml version=\"1.0\"?>\r\n" + out.str(), nullptr, 0600);
}

}  // namespace desktop
