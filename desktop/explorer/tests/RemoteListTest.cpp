// Typing in the remote list goes to a row by the start of its name, as in any item view: without
// regard to case, from the row after the current one on and round to the top, the characters
// typed in quick succession making one search, the same key again going on to the next such row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "desktop/explorer/RemoteListModel.h"
#include "desktop/explorer/RemoteNames.h"

using namespace desktop::explorer;

namespace {

class RemoteListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto listing = std::make_shared<RemoteListing>();
    const std::pair<std::string, bool> names[] = {
        {"Docs", true},
        {"\xC3\xA9"
         "cole",
         true},  // école
        {"alpha.txt", false},
        {"Alpine", false},
        {"beta", false},
        {"caf\xE9 latin-1", false},  // not UTF-8: shown as caf\xE9
        {"zeta", false},
        {"\xC3\x89"
         "clair",
         false},  // Éclair
    };
    for (const auto& [name, folder] : names) {
      TransportListingItem item;
      item.name = name;
      item.is_dir = folder;
      listing->entries.push_back(item);
    }
    listing->order = RowOrder(listing->entries);
    model.SetListing(listing);
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.show();
    view.setFocus();
    view.setCurrentIndex(model.index(0, 0));
    // Long enough that the characters of one Type() make one search however slow the machine.
    QApplication::setKeyboardInputInterval(kInterval);
  }

  // Each character as a key press with its text, as a keyboard sends it.
  void Type(const QString& text) {
    for (const QChar character : text) {
      const auto key =
          character.isLetter() && character.unicode() < 0x80 ? Qt::Key(character.toUpper().unicode()) : Qt::Key_unknown;
      QTest::sendKeyEvent(QTest::Click, &view, key, QString(character), Qt::NoModifier);
    }
  }
  // Lets the keyboard input interval run out: the next character starts a new search.
  void Pause() { QTest::qWait(kInterval + 100); }
  std::string Current() const { return view.currentIndex().data().toString().toStdString(); }
  std::string Selected() const {
    const QModelIndexList rows = view.selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().data().toString().toStdString()
                            : "<" + std::to_string(rows.size()) + " rows>";
  }

  static constexpr int kInterval = 1000;
  TRemoteListModel model;
  TRemoteListView view;
};

TEST_F(RemoteListTest, TypingFindsRowsByTheStartOfTheirNames) {
  const struct {
    QString typed;
    bool pauseBefore;
    std::string current;  // the row current (and selected) afterwards
  } steps[] = {
      {"AL", false, "alpha.txt"},              // regardless of case
      {"pi", false, "Alpine"},                 // added to "al" typed just before
      {"a", true, "alpha.txt"},                // a new search: after Alpine, round past the end
      {"\u00E9", true, "\u00C9clair"},         // after the current row first, case folded beyond ASCII
      {"\u00E9", false, "\u00E9cole"},         // the same key again: the next such row, round to the top
      {"CAF\\XE9", true, "caf\\xE9 latin-1"},  // a name not in UTF-8, as it is shown
      {"xyz", true, "caf\\xE9 latin-1"},       // nothing found: the list stays where it is
      {"..", true, ".."},
      {"do", true, "Docs"},
  };
  for (const auto& step : steps) {
    if (step.pauseBefore) Pause();
    Type(step.typed);
    EXPECT_EQ(Current(), step.current) << "typed " << step.typed.toStdString();
    EXPECT_EQ(Selected(), step.current) << "typed " << step.typed.toStdString();
  }
}

}  // namespace
