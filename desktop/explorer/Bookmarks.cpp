/*
 * Keeps remote-folder bookmarks as plain strings that travel from a store into a popup menu, are
 * edited there through modal dialogs, and go back to the store only when an edit has set the
 * changed flag. In the menu and the manager's list each bookmark exists twice: a written-out
 * caption for display and the raw text in the item's data, and reading back uses the raw text
 * alone. Fill has to come before user edits, because it replaces the entries, and StoreIfChanged
 * comes last. The manager works on its own copy, so cancelling it leaves the menu as it was.
 */
#include "desktop/explorer/Bookmarks.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "desktop/explorer/RemoteNames.h"
#include "desktop/shell/DialogHelpers.h"
#include "desktop/tasks/TaskList.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::explorer {

namespace {

// The order has to match the fields array in BookmarkTextsFromSlots, which pairs row and field by
// index. A row added or moved here needs the same change there.
constexpr TranslationRow kBookmarkRows[] = {
    {"S1240", TextTarget::Slot}, {"S1241", TextTarget::Slot}, {"S1242", TextTarget::Slot}, {"S1243", TextTarget::Slot},
    {"S1244", TextTarget::Slot}, {"S1245", TextTarget::Slot}, {"S1246", TextTarget::Slot}, {"S1247", TextTarget::Slot},
    {"S1248", TextTarget::Slot}, {"S1249", TextTarget::Slot}, {"S1250", TextTarget::Slot}, {"S1251", TextTarget::Slot},
    {"S1252", TextTarget::Slot}, {"S1253", TextTarget::Slot}, {"S1254", TextTarget::Slot}, {"S1255", TextTarget::Slot},
};

// Shorter text passes unchanged. Menu entries, dialog answers and both store paths go through
// this, so the limit holds whichever way a text came in.
QString Capped(const QString& text) { return text.left(kMaxBookmarkChars); }

// A menu caption that shows `text` as it is ("&" is no hot-key marker), controls and direction
// overrides written out.
QString MenuCaption(const QString& text) {
  // Written out first and doubled afterwards, so that an ampersand in the result of ShownName is
  // covered too: "a&b" becomes "a&&b", which the menu draws as "a&b".
  QString caption = ShownName(text);
  return caption.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A row of the manager's list: the bookmark shown written out, and held as it is.
void SetBookmarkRow(QListWidgetItem* row, const QString& bookmark) {
  row->setText(ShownName(bookmark));
  // Bookmarks() and the edit dialog read this value, not the row's text; reading the text back
  // would turn the written-out form into the bookmark.
  row->setData(Qt::UserRole, bookmark);
}

// What the edit dialog, opened on `original` (shown written out), was left holding: the characters
// the user left alone keep their own.
QString AskedBookmark(TEditBook& dialog, const QString& original) {
  dialog.SetText(ShownName(original));
  // The empty result stands for a cancel here, but an accepted answer can be empty too, so callers
  // look at dialog.result() to tell the two apart.
  if (dialog.exec() != QDialog::Accepted) return QString();
  return Capped(EditedName(original, dialog.Text()));
}

}  // namespace

std::span<const TranslationRow> BookmarkTranslationRows() { return kBookmarkRows; }

BookmarkTexts BookmarkTextsFromSlots(const TextSlots& textSlots) {
  BookmarkTexts texts;
  // Pointers in the order of kBookmarkRows: index 3, for example, is key S1243 and the column
  // field. The loop runs over the rows, so this array must have at least as many elements.
  QString* fields[] = {&texts.managerCaption, &texts.managerOk,      &texts.managerCancel, &texts.column,
                       &texts.addHint,        &texts.editHint,       &texts.deleteHint,    &texts.upHint,
                       &texts.downHint,       &texts.deleteQuestion, &texts.deleteDetail,  &texts.editCaption,
                       &texts.addCaption,     &texts.label,          &texts.editOk,        &texts.editCancel};
  for (std::size_t i = 0; i < std::size(kBookmarkRows); ++i) {
    const auto found = textSlots.constFind(QString::fromLatin1(kBookmarkRows[i].key));
    if (found != textSlots.constEnd()) *fields[i] = *found;
  }
  return texts;
}

QString ProposedBookmark(const QString& currentFolder, const QString& selectedFolder) {
  QString proposed = currentFolder;
  // The slash is added without checking how currentFolder ends, and the replacement below tidies
  // up: "/" with "pub" gives "//pub", then "/pub". With ".." selected, "/a//b" just becomes
  // "/a/b".
  if (!selectedFolder.isEmpty() && selectedFolder != QLatin1String("..")) proposed += QLatin1Char('/') + selectedFolder;
  static const QRegularExpression kSlashRuns(QStringLiteral("/{2,}"));
  return proposed.replace(kSlashRuns, QStringLiteral("/"));
}

// ---------------------------------------------------------------------------------------------

TEditBook::TEditBook(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("EditBook"));
  Label1 = new QLabel(QStringLiteral("Folder name:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  // Plain text keeps a translated label from being read as rich text if it happens to contain
  // markup.
  Label1->setTextFormat(Qt::PlainText);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // This limits the written-out form in the field; AskedBookmark caps the resulting bookmark
  // separately.
  Edit1->setMaxLength(kMaxBookmarkChars);
  Label1->setBuddy(Edit1);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));

  auto* buttons = AcceptRejectRow(this, Button1, Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(Edit1);
  layout->addStretch();
  layout->addLayout(buttons);
  setFixedSize(400, 95 + 20);
}

void TEditBook::SetTexts(const QString& withText, const QString& empty, const BookmarkTexts& texts) {
  captionWithText = withText;
  captionEmpty = empty;
  Label1->setText(texts.label);
  Button1->setText(texts.editOk);
  Button2->setText(texts.editCancel);
}

void TEditBook::SetText(const QString& text) { Edit1->setText(text); }

QString TEditBook::Text() const { return Edit1->text(); }

void TEditBook::showEvent(QShowEvent* event) {
  // The caption is picked when the dialog is shown, so SetTexts and SetText must both run before
  // exec(). Typing afterwards does not change it.
  setWindowTitle(Edit1->text().isEmpty() ? captionEmpty : captionWithText);
  QDialog::showEvent(event);
}

// ---------------------------------------------------------------------------------------------

TBookmarkManager::TBookmarkManager(QWidget* owner, const BookmarkTexts& texts, const QStringList& bookmarks)
    : QDialog(owner), texts_(texts) {
  setObjectName(QStringLiteral("BookmarkManager"));
  setWindowTitle(texts.managerCaption);
  resize(326, 390);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  // Creates one toolbar action wired to a member function of this dialog. The order of the calls
  // below is the order of the buttons, which puts Move up (6) ahead of Move down (5).
  auto add = [this](QStyle::StandardPixmap icon, const QString& hint, const char* name,
                    void (TBookmarkManager::*run)()) {
    QAction* action = ToolBar1->addAction(style()->standardIcon(icon), hint, this, run);
    action->setToolTip(hint);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  ToolButton1 = add(QStyle::SP_FileDialogNewFolder, texts.addHint, "ToolButton1", &TBookmarkManager::ToolButton1Click);
  ToolButton2 =
      add(QStyle::SP_FileDialogDetailedView, texts.editHint, "ToolButton2", &TBookmarkManager::ToolButton2Click);
  ToolButton3 = add(QStyle::SP_TrashIcon, texts.deleteHint, "ToolButton3", &TBookmarkManager::ToolButton3Click);
  ToolBar1->addSeparator();
  ToolButton6 = add(QStyle::SP_ArrowUp, texts.upHint, "ToolButton6", &TBookmarkManager::ToolButton6Click);
  ToolButton5 = add(QStyle::SP_ArrowDown, texts.downHint, "ToolButton5", &TBookmarkManager::ToolButton5Click);

  ColumnTitle = new QLabel(texts.column, this);
  ColumnTitle->setObjectName(QStringLiteral("ColumnTitle"));
  ColumnTitle->setTextFormat(Qt::PlainText);
  ListView1 = new QListWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setAccessibleName(texts.column);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Constructing an item with the list as parent appends it and hands it to the list, so the rows
  // keep the order of the bookmarks.
  for (const QString& bookmark : bookmarks) SetBookmarkRow(new QListWidgetItem(ListView1), bookmark);

  Button1 = new QPushButton(texts.managerOk, this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(texts.managerCancel, this);
  Button2->setObjectName(QStringLiteral("Button2"));

  auto* buttons = AcceptRejectRow(this, Button1, Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ToolBar1);
  layout->addWidget(ColumnTitle);
  layout->addWidget(ListView1, 1);
  layout->addLayout(buttons);
}

QStringList TBookmarkManager::Bookmarks() const {
  QStringList bookmarks;
  for (int row = 0; row < ListView1->count(); ++row) bookmarks << ListView1->item(row)->data(Qt::UserRole).toString();
  return bookmarks;
}

// Success is taken from the dialog's result rather than from the answer, since an empty answer may
// also have been accepted. On cancel the answer is overwritten with an empty string, so callers
// use it only after true.
bool TBookmarkManager::AskText(const QString& text, QString& answer) {
  TEditBook dialog(this);
  dialog.SetTexts(texts_.editCaption, texts_.addCaption, texts_);
  answer = AskedBookmark(dialog, text);
  return dialog.result() == QDialog::Accepted;
}

void TBookmarkManager::ToolButton1Click() {
  QString text;
  if (AskText(QString(), text)) SetBookmarkRow(new QListWidgetItem(ListView1), text);
}

void TBookmarkManager::ToolButton2Click() {
  if (ListView1->count() == 0) return;
  // Without a selection the first row is edited. Setting the current row also selects it, so
  // currentItem() below is not null once the list has rows.
  if (ListView1->selectedItems().isEmpty()) ListView1->setCurrentRow(0);
  QListWidgetItem* item = ListView1->currentItem();
  QString text;
  if (AskText(item->data(Qt::UserRole).toString(), text)) SetBookmarkRow(item, text);
}

void TBookmarkManager::ToolButton3Click() {
  if (ListView1->count() == 0) return;
  // No is the default button, so pressing Enter straight away keeps the bookmark.
  const int answer = TaskMessageBox(this, QString::fromLatin1(kProductTitle), texts_.deleteQuestion,
                                    texts_.deleteDetail, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TASKMODAL);
  if (answer != IDYES) return;
  if (ListView1->selectedItems().isEmpty()) ListView1->setCurrentRow(0);
  // takeItem only detaches the row and passes ownership to the caller, hence the delete.
  delete ListView1->takeItem(ListView1->currentRow());
}

void TBookmarkManager::ToolButton6Click() {
  const int row = ListView1->currentRow();
  // The selection is tested as well because a list can have a current row while nothing is
  // selected.
  if (ListView1->count() > 0 && row > 0 && !ListView1->selectedItems().isEmpty()) MoveItem(row, false);
}

void TBookmarkManager::ToolButton5Click() {
  const int row = ListView1->currentRow();
  if (row >= 0 && row < ListView1->count() - 1 && !ListView1->selectedItems().isEmpty()) MoveItem(row, true);
}

void TBookmarkManager::MoveItem(int row, bool down) {
  // The target is valid as an index both before and after the row is taken out. Moving row 0 of A,
  // B, C down gives target 1: taking A leaves B, C, and inserting at 1 yields B, A, C.
  const int target = down ? row + 1 : row - 1;
  if (row < 0 || row >= ListView1->count() || target < 0 || target >= ListView1->count()) return;
  QListWidgetItem* item = ListView1->takeItem(row);
  ListView1->insertItem(target, item);
  // Taking the item out shifts the current row, so it is set again; repeated clicks then keep
  // moving the same bookmark.
  ListView1->setCurrentRow(target);
}

void TBookmarkManager::keyPressEvent(QKeyEvent* event) {
  // Ctrl with or without Shift and Alt.
  if (event->modifiers() & Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_N: ToolButton1Click(); return;
      case Qt::Key_E: ToolButton2Click(); return;
      case Qt::Key_D: ToolButton3Click(); return;
      default: break;
    }
  }
  // Other keys must reach QDialog, which handles Escape and Enter.
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

bool BookmarkStore::UsesEditorList() const {
  // Both functions are required, so Load and Store can call theirs without a further check.
  // taskList is tested before it is used.
  return editor.load && editor.store && taskList && taskList->EditingNewProfile();
}

namespace {
// Gives -1 only for an empty list. With three rows, a selection of 2 stays 2, while -1 or 3 falls
// back to row 0.
int StoreRow(const tasks::TaskList& list) {
  if (list.RowCount() == 0) return -1;
  const int selected = list.SelectedRow();
  return selected >= 0 && selected < list.RowCount() ? selected : 0;
}
}  // namespace

QStringList BookmarkStore::Load() const {
  if (UsesEditorList()) return editor.load();
  QStringList bookmarks;
  if (!taskList) return bookmarks;
  // Load and Store each look the row up at the moment of the call; it is not remembered between
  // them.
  const int row = StoreRow(*taskList);
  if (row < 0) return bookmarks;
  for (const profiles::Bookmark& bookmark : taskList->Profile(row).bookmarks)
    bookmarks << QString::fromStdString(profiles::BookmarkText(bookmark));
  return bookmarks;
}

bool BookmarkStore::Store(const QStringList& bookmarks) const {
  if (UsesEditorList()) {
    QStringList capped;
    for (const QString& text : bookmarks) capped << Capped(text);
    // The editor's function reports no outcome, so this path always returns true.
    editor.store(capped);
    return true;
  }
  if (!taskList) return false;
  const int row = StoreRow(*taskList);
  if (row < 0) return false;
  // The callback replaces the profile's whole list, keeping the given order. It holds bookmarks by
  // reference and therefore must run before Store returns.
  return taskList->UpdateProfile(row, [&bookmarks](profiles::CustomFtpServer& profile) {
    profile.bookmarks.clear();
    for (const QString& text : bookmarks)
      profile.bookmarks.push_back(profiles::MakeBookmark(Capped(text).toStdString()));
  });
}

// ---------------------------------------------------------------------------------------------

TBookmarkMenu::TBookmarkMenu(QWidget* explorer) : QObject(explorer), explorer_(explorer) {
  setObjectName(QStringLiteral("Bookmarks"));
  PopupMenu4 = new QMenu(explorer);
  PopupMenu4->setObjectName(QStringLiteral("PopupMenu4"));
  // Qt would otherwise hide a separator with nothing after it, as is the case while there are no
  // bookmarks.
  PopupMenu4->setSeparatorsCollapsible(false);
  Addtobookmark1 = PopupMenu4->addAction(QStringLiteral("Add to bookmark"), this, &TBookmarkMenu::AddToBookmark);
  Addtobookmark1->setObjectName(QStringLiteral("Addtobookmark1"));
  Managebookmark1 = PopupMenu4->addAction(QStringLiteral("Manage bookmark"), this, &TBookmarkMenu::ManageBookmarks);
  Managebookmark1->setObjectName(QStringLiteral("Managebookmark1"));
  Managebookmark1->setEnabled(false);
  N3 = PopupMenu4->addSeparator();
  N3->setObjectName(QStringLiteral("N3"));
  connect(PopupMenu4, &QMenu::aboutToShow, this, [this] { Managebookmark1->setEnabled(!Entries().isEmpty()); });
}

// Skips the three fixed actions the constructor adds: add, manage and the separator. Another fixed
// action means changing this number, or SetBookmarks would delete it as if it were a bookmark.
QList<QAction*> TBookmarkMenu::Entries() const { return PopupMenu4->actions().mid(3); }

QStringList TBookmarkMenu::Bookmarks() const {
  QStringList bookmarks;
  for (QAction* entry : Entries()) bookmarks << entry->data().toString();
  return bookmarks;
}

void TBookmarkMenu::AppendEntry(const QString& text) {
  const QString bookmark = Capped(text);
  QAction* entry = PopupMenu4->addAction(MenuCaption(bookmark));
  entry->setData(bookmark);
  // The raw text is read from the action when it is triggered, so listeners get the bookmark and
  // not its escaped caption. The connection ends when SetBookmarks deletes the entry.
  connect(entry, &QAction::triggered, this, [this, entry] { emit BookmarkChosen(entry->data().toString()); });
}

// Leaves BookmarksChanged alone, because Fill also loads through here; the user's edits set the
// flag themselves.
void TBookmarkMenu::SetBookmarks(const QStringList& bookmarks) {
  // Entries() returns a separate list, so removing actions from the menu does not disturb the
  // loop. removeAction only detaches an action, which is why each one is deleted as well.
  for (QAction* entry : Entries()) {
    PopupMenu4->removeAction(entry);
    delete entry;
  }
  for (const QString& bookmark : bookmarks) AppendEntry(bookmark);
  Managebookmark1->setEnabled(!bookmarks.isEmpty());
}

void TBookmarkMenu::Fill(const BookmarkStore& store) { SetBookmarks(store.Load()); }

bool TBookmarkMenu::StoreIfChanged(const BookmarkStore& store) {
  if (!BookmarksChanged) return false;
  return store.Store(Bookmarks());
}

void TBookmarkMenu::AddToBookmark() {
  TEditBook dialog(explorer_);
  // The same caption is passed for both cases: a proposed folder means the dialog opens with text,
  // yet this is still an add.
  dialog.SetTexts(texts.addCaption, texts.addCaption, texts);
  const QString bookmark = AskedBookmark(dialog, proposeFolder ? Capped(proposeFolder()) : QString());
  if (dialog.result() != QDialog::Accepted) return;
  AppendEntry(bookmark);
  Managebookmark1->setEnabled(true);
  BookmarksChanged = true;
}

void TBookmarkMenu::ManageBookmarks() {
  TBookmarkManager manager(explorer_, texts, Bookmarks());
  const bool ok = manager.exec() == QDialog::Accepted;
  if (!ok) return;
  SetBookmarks(manager.Bookmarks());
  // Set on every OK, even if the list came back the same, so closing then stores it again.
  BookmarksChanged = true;
}

}  // namespace desktop::explorer
