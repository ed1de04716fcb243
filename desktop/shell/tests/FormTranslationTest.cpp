// Form translation: texts of a language file applied to a window's widgets by table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "desktop/shell/FormTranslation.h"
#include "tests/support/TempDir.h"

namespace desktop {
namespace {

struct Window {
  QWidget window;
  QLabel* label = new QLabel("Designed label", &window);
  QPushButton* button = new QPushButton("Designed button", &window);
  QComboBox* combo = new QComboBox(&window);
  QTreeWidget* tree = new QTreeWidget(&window);
  QTabWidget* tabs = new QTabWidget(&window);
  QWidget* page = new QWidget;
  QAction* action = new QAction("Designed action", &window);
  Window() {
    window.setObjectName("Form1");
    label->setObjectName("Label1");
    button->setObjectName("Button1");
    combo->setObjectName("Combo1");
    combo->addItems({"zero", "one", "two"});
    tree->setObjectName("List1");
    tree->setColumnCount(2);
    tabs->addTab(page, "Designed tab");
    page->setObjectName("TabSheet1");
    action->setObjectName("Item1");
  }
};

QString WriteLanguage(const testsupport::TempDir& dir, const std::string& body) {
  const std::string path = (dir / "Test.lng").string();
  std::ofstream(path) << "<?xml version=\"1.0\"?>\r\n" << body;
  return QString::fromStdString(path);
}

// Each kind of target takes its text; a missing key keeps the designed text; "%d" and "\n" are
// literal replacements, never a format.
TEST(FormTranslationTest, AppliesEachTargetKind) {
  testsupport::TempDir dir;
  const QString file =
      WriteLanguage(dir,
                    "<forms><other><S1>Wrong form</S1></other><form1>"
                    "<S1>Label text</S1><S2>Tip|Status\\nline</S2><S3>Title</S3><S4>Column B</S4><S5></S5>"
                    "<S6>Entry %d of %s %n</S6><S7>Tab text</S7><S8>Action text</S8><S9></S9>"
                    "<S10>Folders list (Ctrl+L)|Shows the folders</S10></form1></forms>");
  Window w;
  const TranslationRow rows[] = {
      {"S1", TextTarget::Caption, "Label1"},
      {"S2", TextTarget::Hint, "Button1", 0, true},
      {"S3", TextTarget::WindowCaption},
      {"S4", TextTarget::ColumnTitle, "List1", 1},
      {"S5", TextTarget::ComboItem, "Combo1", 0},
      {"S6", TextTarget::ComboItem, "Combo1", 2, false, 2, 7},
      {"S7", TextTarget::Caption, "TabSheet1"},
      {"S8", TextTarget::Caption, "Item1"},
      {"S8", TextTarget::Slot},
      {"S9", TextTarget::Caption, "Button1"},
      {"S10", TextTarget::AccessibleName, "List1"},
      {"S404", TextTarget::Caption, "Label1"},
  };
  TextSlots textSlots;
  ASSERT_TRUE(TranslateForm(&w.window, file, "form1", rows, &textSlots));
  EXPECT_EQ(w.label->text(), "Label text");
  EXPECT_EQ(w.button->toolTip(), "Tip");
  EXPECT_EQ(w.button->statusTip(), "Status\nline");
  EXPECT_EQ(w.window.windowTitle(), "Title");
  EXPECT_EQ(w.tree->headerItem()->text(1), "Column B");
  EXPECT_EQ(w.combo->itemText(0), "zero");  // an empty text leaves a combo entry alone
  EXPECT_EQ(w.combo->itemText(2), "  Entry 7 of %s %n");
  EXPECT_EQ(w.tabs->tabText(0), "Tab text");
  EXPECT_EQ(w.action->text(), "Action text");
  EXPECT_EQ(textSlots.value("S8"), "Action text");
  EXPECT_EQ(w.button->text(), "");                               // an empty text present in the file is applied
  EXPECT_EQ(w.tree->accessibleName(), "Folders list (Ctrl+L)");  // the hint's tool-tip part
}

// Files that are not language files, or lack the form, change nothing.
TEST(FormTranslationTest, UnusableFilesChangeNothing) {
  testsupport::TempDir dir;
  const TranslationRow rows[] = {{"S1", TextTarget::Caption, "Label1"}};
  for (const std::string body :
       {"", "not xml", "<settings><form1><S1>x</S1></form1></settings>", "<forms><main><S1>x</S1></main></forms>"}) {
    Window w;
    EXPECT_FALSE(TranslateForm(&w.window, WriteLanguage(dir, body), "form1", rows)) << body;
    EXPECT_EQ(w.label->text(), "Designed label") << body;
  }
  Window w;
  EXPECT_FALSE(TranslateForm(&w.window, QString::fromStdString((dir / "Missing.lng").string()), "form1", rows));
}

// A language file in place of which the data folder holds a FIFO, a link or one nesting 200,000
// elements: translating the window ends at once (nothing waits for a writer, no stack runs out).
TEST(FormTranslationTest, SpecialAndDeepFilesAreHandled) {
  testsupport::TempDir dir;
  const TranslationRow rows[] = {{"S1", TextTarget::Caption, "Label1"}};
  const QString real = WriteLanguage(dir, "<forms><form1><S1>Linked</S1></form1></forms>");
  const auto fifo = dir / "Fifo.lng";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir / "Link.lng";
  std::filesystem::create_symlink(real.toStdString(), link);
  for (const auto& path : {fifo, link}) {
    Window w;
    EXPECT_FALSE(TranslateForm(&w.window, QString::fromStdString(path.string()), "form1", rows)) << path;
    EXPECT_EQ(w.label->text(), "Designed label");
  }

  std::string deep = "<forms>";
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  deep += "<form1><S1>Deep</S1></form1>";
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  deep += "</forms>";
  Window w;
  EXPECT_TRUE(TranslateForm(&w.window, WriteLanguage(dir, deep), "form1", rows));
  EXPECT_EQ(w.label->text(), "Deep");
}

}  // namespace
}  // namespace desktop
