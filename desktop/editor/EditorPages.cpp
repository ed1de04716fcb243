// The task editor's pages, one builder each; the handlers that tie them together are in AddEdit.cpp.
#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/editor/AddEdit.h"
#include "desktop/editor/EditorWidgets.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::editor {
namespace {

// The sizes do not grow evenly: 8 Kbyte follows 1 Kbyte and 8 Mbyte follows 2 Mbyte, so a size
// cannot be calculated from its position. The receive and send boxes of the data connection share
// this list, so a change to its order affects both.
const QStringList kDataBufferSizes = {
    "Default",   "  256 byte", "  512 byte",  "    1 Kbyte", "    8 Kbyte", "  32 Kbyte", "  64 Kbyte", "128 Kbyte",
    "256 Kbyte", "512 Kbyte",  "    1 Mbyte", "    2 Mbyte", "    8 Mbyte", "  16 Mbyte", "  32 Mbyte", "  64 Mbyte"};
// After "Default" each entry is twice the one before it: entry i is 32 * 2^(i-1) bytes, so entry 6
// is 1 Kbyte and entry 15 is 512 Kbyte. The data list above has no such rule.
const QStringList kControlBufferSizes = {
    "Default",     "  32 byte",   "  64 byte",  "128 byte",   "256 byte",   "512 byte",  "    1 Kbyte", "    2 KByte",
    "    4 KByte", "    8 Kbyte", "  16 KByte", "  32 Kbyte", "  64 Kbyte", "128 Kbyte", "256 Kbyte",   "512 Kbyte"};

// The starting text of SynEdit3. Both entries have the five blank-separated fields that
// IsValidCrontabLine asks for; in the second, 6 and 0 are Saturday and Sunday, within the weekday
// range 0 to 6 named in the check texts.
const char* const kCrontabExample =
    "# A line in crontab file like below trigger from Monday \n"
    "# to Friday every 15 minute.\n"
    "\n"
    "0-59/15 * * * 1-5\n"
    "\n"
    "# and in Saturday and Sunday at 14:30 (2:30 PM) and 18:30 (6:30 PM).\n"
    "\n"
    "30 14,18 * * 6,0";
// BuildScriptPage puts this one text into both the login and the logout box of the FTP page,
// whereas the shell page has an example for each.
const char* const kFtpScriptExample =
    "# It is an example of commands Quillbeck can execute\n"
    "# on the server after a successful file transfer.\n"
    "\n"
    "PWD\n"
    "CWD /";
// The shell examples only look around; they fetch nothing.
const char* const kShellLoginExample =
    "# It is an example of commands Quillbeck can execute\n"
    "# on the server after connection established.\n"
    "\n"
    "#show information about currently logged in users\n"
    "who\n"
    "\n"
    "#or\n"
    "\n"
    "#show the current folder\n"
    "pwd";
const char* const kShellLogoutExample =
    "# It is an example of commands Quillbeck can execute\n"
    "# on the server after a successful file transfer.\n"
    "\n"
    "#list current directory content\n"
    "ls -A";
// The preset parameters of both programs, the one before connecting and the one after the tasks.
// The text goes into the boxes as written; no variable is replaced while the pages are built.
const char* const kProgramParameters = "%c_dd% %c_mm% %c_yyyy% %c_hh% %c_min%";

// One label-and-control row of a page grid.
void Row(QGridLayout* grid, QLabel* label, QWidget* control, QWidget* extra = nullptr) {
  // A new row is opened at rowCount(). Qt counts one row even in an empty grid, so the first
  // control lands in row 1 and row 0 stays empty. The number is read once, before anything is
  // added, because adding the label raises the count and would push the control into the next row.
  const int row = grid->rowCount();
  if (label) grid->addWidget(label, row, 0);
  // The grid has three columns. The control starts in column 1 beside a label and in column 0
  // without one, then reaches to the extra widget or to the edge: one column with both label and
  // extra, two with only one of them, three with neither.
  grid->addWidget(control, row, label ? 1 : 0, 1, label ? (extra ? 1 : 2) : (extra ? 2 : 3));
  if (extra) grid->addWidget(extra, row, 2);
}
void Full(QGridLayout* grid, QWidget* control) { grid->addWidget(control, grid->rowCount(), 0, 1, 3); }

// A schedule's caption in bold.
template <typename Label>
Label* Bold(Label* label) {
  // QWidget::font hands out a read-only font, so a copy is changed and set back. Returning the
  // same pointer lets the call wrap MakeLabel inside an addWidget call, and the template keeps the
  // exact label type, such as ClickLabel.
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// A schedule's explanation under its fields: wrapped, one point smaller.
QLabel* Explanation(QWidget* parent, const char* name, const QString& text) {
  auto* label = MakeLabel(parent, name, text);
  label->setWordWrap(true);
  QFont font = label->font();
  // Working in fractional points keeps sizes that are not whole: 9.5 becomes 8.5.
  font.setPointSizeF(font.pointSizeF() - 1);
  label->setFont(font);
  return label;
}

}  // namespace

// Builds a page as a header over a scroll area and returns the empty content widget inside it. The
// builder puts its own layout on that returned widget; the sheet itself already has one, which
// holds the header and the scroll area.
QWidget* TAddEdit::AddPage(EditorPage page, const char* sheetName, const char* panelName, const QString& title) {
  auto* sheet = Named(new QWidget, sheetName);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* header = Named(new QLabel(QStringLiteral("  ") + title, sheet), panelName);
  header->setAutoFillBackground(true);
  header->setStyleSheet(
      QStringLiteral("background-color: #808080; color: white; font-weight: bold; font-size: 14pt;"
                     "padding: 4px;"));
  // Indexed by the EditorPage value, so headerPanels needs a slot for each page that is built.
  headerPanels[static_cast<int>(page)] = header;
  layout->addWidget(header);
  auto* scroll = new QScrollArea(sheet);
  scroll->setFrameShape(QFrame::NoFrame);
  // The builders give the content its layout only after setWidget has been called. In resizable
  // mode the scroll area keeps fitting the content to that layout and to the width of the view, so
  // pages added to later still show properly.
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  scroll->setWidget(content);
  layout->addWidget(scroll);
  // The stack takes ownership of the sheet here, and with it of everything on the page. Qt appends
  // a widget when the index lies beyond the end, so building the pages in ascending EditorPage
  // order keeps stack index and page value equal.
  PageControl3->insertWidget(static_cast<int>(page), sheet);
  return content;
}

void TAddEdit::BuildTree() {
  TreeView1 = Named(new QTreeWidget(this), "TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setRootIsDecorated(false);
  // Together with the next line this takes expanding and collapsing away from the user only. Items
  // start collapsed in Qt and nothing is expanded in this method, so the children of nodes 0 and 6
  // show once code expands them.
  TreeView1->setItemsExpandable(false);
  TreeView1->setExpandsOnDoubleClick(false);
  TreeView1->setIndentation(14);
  TreeView1->setMinimumWidth(216);
  TreeView1->setMaximumWidth(260);
  {
    QTreeWidgetItem* items[10];
    // The parent of each node by number, with -1 for the top level: nodes 1 to 4 sit under 0,
    // nodes 7 and 8 under 6. A parent must have a lower number than its children, because the loop
    // below reads items[parents[node]] while it is still filling that array.
    const int parents[10] = {-1, 0, 0, 0, 0, -1, -1, 6, 6, -1};
    // The Actions node (6) only groups two pages: an open folder, not an arrow that reads as a
    // collapsed branch.
    const QStyle::StandardPixmap icons[10] = {QStyle::SP_DriveNetIcon,       QStyle::SP_ComputerIcon,
                                              QStyle::SP_DialogApplyButton,  QStyle::SP_FileDialogDetailedView,
                                              QStyle::SP_FileDialogInfoView, QStyle::SP_BrowserReload,
                                              QStyle::SP_DirOpenIcon,        QStyle::SP_FileIcon,
                                              QStyle::SP_CommandLink,        QStyle::SP_MessageBoxInformation};
    for (int node = 0; node < 10; ++node) {
      items[node] = parents[node] < 0 ? new QTreeWidgetItem(TreeView1) : new QTreeWidgetItem(items[parents[node]]);
      // The number stored with the item lets a selection be mapped back to its node. It is a node
      // number, not an EditorPage value: the builders below make more pages than there are nodes.
      // No caption is set here.
      items[node]->setData(0, kNodeRole, node);
      items[node]->setIcon(0, style()->standardIcon(icons[node]));
    }
  }
}

// Creates the controls and gives them presets for a new profile. The presets hold until
// EditorBindings::Fill copies a profile's values into the controls, which CreateProfileEditor does
// before the editor is shown.
void TAddEdit::BuildConnectionPage() {
  QWidget* p = AddPage(EditorPage::Connection, "TabSheet1", "Panel17", "Connection settings");
  auto* g = new QGridLayout(p);
  ProtocolComboBox = MakeCombo(p, "ProtocolComboBox",
                               {"FTP (common File Transfer Protocol)", "Secure FTP with SSL/TLS - explicit mode",
                                "Secure FTP with SSL/TLS - implicit mode", "SFTP - SSH File Transfer Protocol"});
  Row(g, MakeLabel(p, "Label5", "Protocol:", ProtocolComboBox), ProtocolComboBox);
  // CheckEditorEntries finds this box through the object name "Edit1" and skips its log name check
  // when nothing has that name, so a rename has to be made in both places.
  Edit1 = MakeEdit(p, "Edit1");
  auto* hostLabel = MakeLabel(p, "Label1", "Host name or IP address (192.0.2.10 or ftp.example.com):", Edit1);
  Full(g, hostLabel);
  Full(g, Edit1);
  Edit2 = MakeDigitEdit(p, "Edit2", 5);
  // 21 is the standard FTP port. Implicit TLS commonly uses 990 and SFTP 22, but nothing in this
  // builder follows ProtocolComboBox, so the preset suits only the plain and explicit FTP entries.
  Edit2->setText("21");
  Row(g, MakeLabel(p, "Label2", "Port:", Edit2), Edit2);
  Edit3 = MakeEdit(p, "Edit3");
  Row(g, MakeLabel(p, "Label6", "Username:", Edit3), Edit3);
  Edit4 = MakePasswordEdit(p, "Edit4");
  Row(g, MakeLabel(p, "Label4", "Password:", Edit4), Edit4);
  TransferTypeComboBox = MakeCombo(p, "TransferTypeComboBox", {"Auto", "Binary", "ASCII"});
  Row(g, MakeLabel(p, "Label28", "Transfer type:", TransferTypeComboBox), TransferTypeComboBox);
  Edit17 = MakeSpin(p, "Edit17", 0, 59, 1, false);
  Edit17->setValue(20);
  Row(g, MakeLabel(p, "Label9", "Connection retry attempts", Edit17), Edit17);
  Edit28 = MakeSpin(p, "Edit28", -12, 12, 1, false);
  ZoneFromServerCheckBox = MakeCheck(p, "ZoneFromServerCheckBox", "Learn the offset from the server");
  ZoneFromServerCheckBox->setChecked(true);  // a new profile names no zone
  // Done by hand because the box was ticked before the connection below exists, so that change
  // does not reach the lambda. Without this line a learned offset would start with an editable
  // spin box.
  Edit28->setEnabled(false);
  connect(ZoneFromServerCheckBox, &QCheckBox::toggled, Edit28, [this](bool learned) { Edit28->setEnabled(!learned); });
  Row(g, MakeLabel(p, "Label19", "Server timezone offset", Edit28), Edit28, ZoneFromServerCheckBox);
  Edit28->setToolTip(
      "The zone of the server's listed times, in whole hours. It knows no daylight saving: copies less than an hour "
      "apart are compared on the server's MDTM time where its zone is known, or left as they are (the log says so).");
  CheckBox3 = MakeCheck(p, "CheckBox3", "Passive mode");
  Full(g, CheckBox3);
  CheckBox15 = MakeCheck(p, "CheckBox15", "Disable UTF8 output for this server");
  Full(g, CheckBox15);
  Edit26 = Named(new QPlainTextEdit(p), "Edit26");
  Edit26->setMaximumHeight(60);
  // Tab moves on to the next control instead of typing a tab character, so the keyboard can pass
  // through the page.
  Edit26->setTabChangesFocus(true);
  Full(g, MakeLabel(p, "Label18", "Site description:", Edit26));
  Full(g, Edit26);
  connect(Edit26, &QPlainTextEdit::textChanged, this, [this] {
    // The description holds at most 250 characters.
    const QString text = Edit26->toPlainText();
    // setPlainText fires textChanged again from inside this handler. The second pass finds exactly
    // 250 characters and does nothing, so it ends after one level. Without the size test the
    // handler would call itself without end. A pasted text of 300 characters keeps its first 250.
    if (text.size() > 250) Edit26->setPlainText(text.left(250));
  });
  // rowCount() names the row after the last one, which is empty. Giving it the stretch sends spare
  // height there and keeps the fields packed at the top; the other form pages that end with this
  // line do so for the same reason.
  g->setRowStretch(g->rowCount(), 1);
}

void TAddEdit::BuildFtpProxyPage() {
  QWidget* p = AddPage(EditorPage::FtpProxy, "TabSheet2", "Panel21", "Proxy settings");
  auto* g = new QGridLayout(p);
  ProxyComboBox =
      MakeCombo(p, "ProxyComboBox", {"Don't use proxy", "FTP proxy", "SOCKS proxy", "HTTP proxy (method CONNECT)"});
  Row(g, MakeLabel(p, "Label16", "Proxy type:", ProxyComboBox), ProxyComboBox);
  Panel5 = Named(new QWidget(p), "Panel5");
  auto* panelLayout = new QVBoxLayout(Panel5);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  proxyPanels = new QStackedWidget(Panel5);
  panelLayout->addWidget(proxyPanels);
  Full(g, Panel5);
  g->setRowStretch(g->rowCount(), 1);

  // Created without a parent, like the two panels after it. Each gets its owner only when it is
  // added to proxyPanels at the end of the method, so a panel left out there would have no owner
  // and never show on the page.
  PanelFTPProxy = Named(new QWidget, "PanelFTPProxy");
  auto* f = new QGridLayout(PanelFTPProxy);
  Edit7 = MakeEdit(PanelFTPProxy, "Edit7");
  Row(f, MakeLabel(PanelFTPProxy, "Label10", "IP address:", Edit7), Edit7);
  Edit8 = MakeDigitEdit(PanelFTPProxy, "Edit8", 5);
  Row(f, MakeLabel(PanelFTPProxy, "Label11", "Port:", Edit8), Edit8);
  FlatComboBoxZe2 = MakeCombo(PanelFTPProxy, "FlatComboBoxZe2",
                              {"direct", "SITE", "USER after logon", "Transparent", "OPEN", "USER with no logon",
                               "USER fID@rem-host", "USER remID@rem-host fID", "USER remID@fID@rem-host"});
  Row(f, MakeLabel(PanelFTPProxy, "Label20", "Proxy type", FlatComboBoxZe2), FlatComboBoxZe2);
  CheckBox1 = MakeCheck(PanelFTPProxy, "CheckBox1", "Use authentication");
  Full(f, CheckBox1);
  Edit9 = MakeEdit(PanelFTPProxy, "Edit9");
  Row(f, MakeLabel(PanelFTPProxy, "Label12", "Username:", Edit9), Edit9);
  Edit10 = MakePasswordEdit(PanelFTPProxy, "Edit10");
  Row(f, MakeLabel(PanelFTPProxy, "Label13", "Password:", Edit10), Edit10);
  f->setRowStretch(f->rowCount(), 1);

  PanelSOCKSProxy = Named(new QWidget, "PanelSOCKSProxy");
  auto* s = new QGridLayout(PanelSOCKSProxy);
  Edit5 = MakeEdit(PanelSOCKSProxy, "Edit5");
  Row(s, MakeLabel(PanelSOCKSProxy, "Label7", "IP address:", Edit5), Edit5);
  Edit6 = MakeDigitEdit(PanelSOCKSProxy, "Edit6", 5);
  Row(s, MakeLabel(PanelSOCKSProxy, "Label24", "Port:", Edit6), Edit6);
  // Here Socks5 comes before Socks4. ComboBox10 on the SFTP proxy page lists Socks4 first and has
  // no Socks4A, so an index taken from one box does not fit the other.
  FlatComboBoxZe4 = MakeCombo(PanelSOCKSProxy, "FlatComboBoxZe4", {"Socks5", "Socks4", "Socks4A"});
  Row(s, MakeLabel(PanelSOCKSProxy, "Label22", "Version", FlatComboBoxZe4), FlatComboBoxZe4);
  CheckBox4 = MakeCheck(PanelSOCKSProxy, "CheckBox4", "Use authentication");
  Full(s, CheckBox4);
  Edit18 = MakeEdit(PanelSOCKSProxy, "Edit18");
  Row(s, MakeLabel(PanelSOCKSProxy, "Label25", "Username:", Edit18), Edit18);
  Edit19 = MakePasswordEdit(PanelSOCKSProxy, "Edit19");
  Row(s, MakeLabel(PanelSOCKSProxy, "Label34", "Password:", Edit19), Edit19);
  s->setRowStretch(s->rowCount(), 1);

  PanelHTTPProxy = Named(new QWidget, "PanelHTTPProxy");
  auto* h = new QGridLayout(PanelHTTPProxy);
  Edit12 = MakeEdit(PanelHTTPProxy, "Edit12");
  Row(h, MakeLabel(PanelHTTPProxy, "Label3", "IP address:", Edit12), Edit12);
  Edit13 = MakeDigitEdit(PanelHTTPProxy, "Edit13", 5);
  Row(h, MakeLabel(PanelHTTPProxy, "Label8", "Port:", Edit13), Edit13);
  CheckBox5 = MakeCheck(PanelHTTPProxy, "CheckBox5", "Use authentication");
  Full(h, CheckBox5);
  Edit14 = MakeEdit(PanelHTTPProxy, "Edit14");
  Row(h, MakeLabel(PanelHTTPProxy, "Label23", "Username:", Edit14), Edit14);
  Edit15 = MakePasswordEdit(PanelHTTPProxy, "Edit15");
  Row(h, MakeLabel(PanelHTTPProxy, "Label31", "Password:", Edit15), Edit15);
  h->setRowStretch(h->rowCount(), 1);

  // There are three panels for the four entries of ProxyComboBox, as "Don't use proxy" has none. A
  // panel's index is therefore one below its entry: "SOCKS proxy" is entry 2 and panel 1. The
  // order of these calls has to follow the order of the entries.
  proxyPanels->addWidget(PanelFTPProxy);
  proxyPanels->addWidget(PanelSOCKSProxy);
  proxyPanels->addWidget(PanelHTTPProxy);
}

void TAddEdit::BuildTlsPage() {
  QWidget* p = AddPage(EditorPage::Tls, "TabSheet3", "Panel19", "SSL/TLS options");
  auto* g = new QGridLayout(p);
  SSLAuthComboBox = MakeCombo(p, "SSLAuthComboBox",
                              {"Basic authorization", "Use PEM/ASN1 certificate and key", "Use PKCS 12 certificate"});
  Row(g, MakeLabel(p, "Label17", "Authenticate:", SSLAuthComboBox), SSLAuthComboBox);
  ComboBox1 = MakeCombo(p, "ComboBox1", {"Auto", "SSL v2", "SSL v3", "TLS v1", "TLS v1.1", "TLS v1.2"});
  Row(g, MakeLabel(p, "Label39", "SSL/TLS version:", ComboBox1), ComboBox1);
  PanelCERT = Named(new QWidget(p), "PanelCERT");
  auto* certLayout = new QVBoxLayout(PanelCERT);
  certLayout->setContentsMargins(0, 0, 0, 0);
  certPanels = new QStackedWidget(PanelCERT);
  certLayout->addWidget(certPanels);
  Full(g, PanelCERT);
  auto* pem = Named(new QWidget, "PanelPEMCert");
  auto* pg = new QGridLayout(pem);
  pg->setContentsMargins(0, 0, 0, 0);
  Edit23 = MakeEdit(pem, "Edit23");
  Button3 = MakeButton(pem, "Button3", "Browse...");
  Row(pg, MakeLabel(pem, "Label41", "Certificate file:", Edit23), Edit23, Button3);
  Edit24 = MakeEdit(pem, "Edit24");
  Button4 = MakeButton(pem, "Button4", "Browse...");
  Row(pg, MakeLabel(pem, "Label42", "Private Key file:", Edit24), Edit24, Button4);
  Edit25 = MakePasswordEdit(pem, "Edit25");
  Row(pg, MakeLabel(pem, "Label43", "Key password:", Edit25), Edit25);
  auto* pkcs = Named(new QWidget, "PanelPKCSCert");
  auto* kg = new QGridLayout(pkcs);
  kg->setContentsMargins(0, 0, 0, 0);
  Edit22 = MakeEdit(pkcs, "Edit22");
  Button5 = MakeButton(pkcs, "Button5", "Browse...");
  Row(kg, MakeLabel(pkcs, "Label44", "Certificate file:", Edit22), Edit22, Button5);
  Edit27 = MakePasswordEdit(pkcs, "Edit27");
  Row(kg, MakeLabel(pkcs, "Label46", "Key password:", Edit27), Edit27);
  // The stack is as tall as its tallest page, and this grid has two rows of fields against three
  // on the PEM page. The stretch row takes up the difference, so that the two rows do not drift
  // apart.
  kg->setRowStretch(kg->rowCount(), 1);
  // As with the FTP proxy panels, the index is one below the entry of SSLAuthComboBox: entry 1,
  // PEM/ASN1, is panel 0 and entry 2, PKCS 12, is panel 1. "Basic authorization" has no panel.
  certPanels->addWidget(pem);
  certPanels->addWidget(pkcs);
  CheckBox26 = MakeCheck(p, "CheckBox26", "Use SSL/TLS on data channel (preferable to use passive mode)");
  Full(g, CheckBox26);
  CheckBox43 = MakeCheck(p, "CheckBox43", "Use SSL session resumption");
  Full(g, CheckBox43);
  CheckBox44 = MakeCheck(p, "CheckBox44", "Ignore CRL and OCSP check during certificate validation");
  Full(g, CheckBox44);
  CheckBox48 = MakeCheck(p, "CheckBox48",
                         "Check subject correspond to given domain name/IP address before validate certificate itself");
  Full(g, CheckBox48);
  g->setRowStretch(g->rowCount(), 1);
}

void TAddEdit::BuildAdvancedPage() {
  QWidget* p = AddPage(EditorPage::Advanced, "TabSheet4", "Panel4", "Advanced options");
  auto* g = new QGridLayout(p);
  ComboBox6 = MakeCombo(p, "ComboBox6", {"LIST", "LIST -la", "MLSD", "Custom LIST command"});
  Row(g, MakeLabel(p, "Label38", "LIST command:", ComboBox6), ComboBox6);
  // The command for the "Custom LIST command" entry of the box above, so it stands in the next row
  // without a label. Without label and extra widget, Row spans all three columns just as Full
  // does.
  Edit31 = MakeEdit(p, "Edit31", QString::fromLatin1(profiles::kDefaultListCommand));
  Row(g, nullptr, Edit31);
  CheckBox8 = MakeCheck(p, "CheckBox8", "Use case sensitive masks (file.txt==*.txt, file.TXT!=*.txt)");
  Full(g, CheckBox8);
  CheckBox42 = MakeCheck(p, "CheckBox42", "Auto_Adjust_Pasv_Address");
  Full(g, CheckBox42);
  // Servers differ in the name of their MD5 command, so this is free text and XMD5 is only the
  // starting value.
  Edit37 = MakeEdit(p, "Edit37", "XMD5");
  Row(g, MakeLabel(p, "Label52", "MD5 hash command", Edit37), Edit37);
  CheckBox40 = MakeCheck(p, "CheckBox40", "CWD_before_STOR");
  Full(g, CheckBox40);
  CheckBox13 = MakeCheck(p, "CheckBox13", "Use MDTM and SIZE commands to obtain remote file timestamp and size*");
  Full(g, CheckBox13);
  auto* note = MakeLabel(p, "Label47",
                         "(*) Otherwise, to get remote file timestamp and size values LIST command raw-listing "
                         "rezult will be used. This feature speeds up the processing of transfer queue.");
  // Without wrapping, this long text would set the minimum width of the whole page.
  note->setWordWrap(true);
  Full(g, note);
  Edit20 = MakeDigitEdit(p, "Edit20", 9);
  // 0 is the value for no limit, as the caption says. A number of nine digits still fits a 32-bit
  // int, since 999999999 is below 2147483647, while one of ten digits might not.
  Edit20->setText("0");
  Row(g, MakeLabel(p, "Label35", "Download bandwidth limit, Kb/s (0 - unlimited)", Edit20), Edit20);
  Edit21 = MakeDigitEdit(p, "Edit21", 9);
  Edit21->setText("0");
  Row(g, MakeLabel(p, "Label36", "Upload bandwidth limit, Kb/s (0 - unlimited) ", Edit21), Edit21);
  g->setRowStretch(g->rowCount(), 1);
}

void TAddEdit::BuildMiscellaneousPage() {
  QWidget* p = AddPage(EditorPage::Miscellaneous, "TabSheet5", "Panel18", "Miscellaneous");
  auto* g = new QGridLayout(p);
  // Starts empty. DerivedLogFileName makes a name from the host when this text is empty, and
  // CheckEditorEntries refuses OK when the result is blank. The check looks the box up as
  // "Edit11", so the object name must stay in step with it.
  Edit11 = MakeEdit(p, "Edit11");
  Row(g, MakeLabel(p, "Label15", "Log file name", Edit11), Edit11);
  Edit16 = MakeSpin(p, "Edit16", 10, 1000, 10, true);
  Edit16->setValue(500);
  Row(g, MakeLabel(p, "Label27", "Maximum log file size", Edit16), Edit16);
  CheckBox2 = MakeCheck(p, "CheckBox2", "Clear log file at start");
  CheckBox2->setToolTip("If this option is enabled, the current log file \nis cleared on program startup.");
  Full(g, CheckBox2);
  CheckBox22 = MakeCheck(p, "CheckBox22", "Detailed log");
  Full(g, CheckBox22);
  ComboBox2 = MakeCombo(p, "ComboBox2", kDataBufferSizes);
  Row(g, MakeLabel(p, "Label30", "Receive buffer size (data connection)", ComboBox2), ComboBox2);
  ComboBox3 = MakeCombo(p, "ComboBox3", kDataBufferSizes);
  Row(g, MakeLabel(p, "Label32", "Send buffer size (data connection)", ComboBox3), ComboBox3);
  ComboBox4 = MakeCombo(p, "ComboBox4", kControlBufferSizes);
  Row(g, MakeLabel(p, "Label33", "Receive buffer size (control connection)", ComboBox4), ComboBox4);
  ComboBox5 = MakeCombo(p, "ComboBox5", kControlBufferSizes);
  Row(g, MakeLabel(p, "Label37", "Send buffer size (control connection)", ComboBox5), ComboBox5);
  // Sixteen visible rows match the sixteen entries of both size lists, so the opened box shows
  // them all without scrolling. Index 0 is "Default" in both lists.
  for (QComboBox* c : {ComboBox2, ComboBox3, ComboBox4, ComboBox5}) {
    c->setMaxVisibleItems(16);
    c->setCurrentIndex(0);
  }
  CheckBox41 = MakeCheck(p, "CheckBox41", "Keep_Alive_Interval (Sec)");
  Edit59 = MakeSpin(p, "Edit59", 0, 100, 1, false);
  {  // the check box in the label column, so the box is as wide as the others
    // Row accepts only a QLabel for the first column, so the check box is placed by hand. The row
    // number is read once: after the first addWidget, rowCount() is one higher and the spin box
    // would fall into the row below.
    const int row = g->rowCount();
    g->addWidget(CheckBox41, row, 0);
    g->addWidget(Edit59, row, 1, 1, 2);
  }
  Edit60 = MakeSpin(p, "Edit60", 0, 3600, 1, false);
  const QString timeoutHint =
      "If this property value is 0, the operation will expire after system-default timeout (which is 2 hrs 8 min "
      "for TCP stack)";
  Edit60->setToolTip(timeoutHint);
  Edit59->setToolTip(timeoutHint);
  Row(g, MakeLabel(p, "Label81", "Socket Timeout (seconds)", Edit60), Edit60);
  g->setRowStretch(g->rowCount(), 1);
}

void TAddEdit::BuildSchedulerPage() {
  QWidget* p = AddPage(EditorPage::Scheduler, "TabSheet6", "Panel20", "Scheduler settings");
  auto* g = new QGridLayout(p);
  ComboBox7 = MakeCombo(p, "ComboBox7",
                        {"Repetitive", "Once a day", "Daily", "Crontab", "Watch for folder", "Run tasks manually"});
  Row(g, MakeLabel(p, "Label48", "Scheduler type:", ComboBox7), ComboBox7);
  PageControl4 = Named(new QStackedWidget(p), "PageControl4");
  Full(g, PageControl4);
  // Here the stretch goes to the row PageControl4 already occupies, the last one in use, and not
  // to an empty row after it. The sub-page therefore gets the spare height, which lets the crontab
  // box grow with the window.
  g->setRowStretch(g->rowCount() - 1, 1);

  // The start and interval pickers are shared: they move to the sub-page shown (ComboBox7Change).
  DateTimePicker1 = Named(new QTimeEdit(p), "DateTimePicker1");
  DateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  DateTimePicker2 = Named(new QTimeEdit(p), "DateTimePicker2");
  DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  // A time edit starts at 00:00:00, so the default start is 0 seconds and this stop is 86340. The
  // start lies before the stop, so NeverRunsBeforeStop is false for the untouched pair.
  DateTimePicker2->setTime(QTime(23, 59, 0));
  DateTimePicker3 = Named(new QTimeEdit(p), "DateTimePicker3");
  // The quotes keep h, m and s as plain letters; unquoted they would be read as parts of the time.
  // The default then reads "00 h. 15 m. 00 s.", which is 900 seconds and well above
  // kShortestIntervalSeconds. As a time of day the picker ends at 23:59:59, so an interval stays
  // below one day.
  DateTimePicker3->setDisplayFormat(QStringLiteral("HH 'h.' mm 'm.' ss 's.'"));
  DateTimePicker3->setTime(QTime(0, 15, 0));

  // One sub-page per schedule kind, in the order of ComboBox7.
  BuildRepetitiveSchedule();
  BuildOnceADaySchedule();
  BuildDailySchedule();
  BuildCrontabSchedule();
  BuildWatchFolderSchedule();
  BuildManualSchedule();
  ComboBox7->setCurrentIndex(0);
  // The daily sub-page reads start, repeat, interval, stop, then the weekdays.
  QWidget* order[] = {ComboBox7, DateTimePicker1, CheckBox20, DateTimePicker3, CheckBox21, DateTimePicker2, Poned1};
  // Qt's tab order follows creation, and the pickers are created before the sub-pages they end up
  // on. Each control is linked to the next one in the array; the i + 1 test stops at the last
  // pair. The other weekdays need no entry, as they are created in order after Poned1.
  for (size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

// Appends an empty sub-page and returns the layout made on it. The builders get the page back with
// parentWidget(), which works because the layout was installed directly on the page. As pages are
// appended, the order of the builder calls alone decides their index.
QGridLayout* TAddEdit::AddSchedulePage(const char* name) {
  auto* page = Named(new QWidget, name);
  PageControl4->addWidget(page);
  return new QGridLayout(page);
}

void TAddEdit::BuildRepetitiveSchedule() {
  QGridLayout* s = AddSchedulePage("TabSheet11");
  QWidget* w = s->parentWidget();
  s->addWidget(Bold(MakeLabel(w, "Label49", "Execute task(s) every:", DateTimePicker3)), 0, 0);
  s->addWidget(DateTimePicker3, 0, 1);  // a home from the start, so it never floats over the page
  s->addWidget(Explanation(w, "Label55", "Active task(s) will be execut continuously over a specified time interval"),
               2, 0, 1, 3);
  s->setRowStretch(3, 1);
}

void TAddEdit::BuildOnceADaySchedule() {
  QGridLayout* s = AddSchedulePage("TabSheet12");
  QWidget* w = s->parentWidget();
  s->addWidget(Bold(MakeLabel(w, "Label53", "Execute task(s) at:", DateTimePicker1)), 0, 0);
  // Adding the picker to this layout makes it a child of this sub-page. A widget has only one
  // parent, so the daily sub-page, which has a label for the same picker, cannot hold it at the
  // same time.
  s->addWidget(DateTimePicker1, 0, 1);
  s->addWidget(Explanation(w, "Label56", "Active task(s) will be performed daily at the specified time"), 2, 0, 1, 3);
  s->setRowStretch(3, 1);
}

void TAddEdit::BuildDailySchedule() {
  QGridLayout* s = AddSchedulePage("TabSheet14");
  QWidget* w = s->parentWidget();
  // Column 2 stays free in this row and the next, beside the captions for DateTimePicker1 and
  // DateTimePicker3, which have been placed on the other sub-pages. DateTimePicker2 is used by
  // this kind alone and gets its fixed place in row 2.
  s->addWidget(Bold(MakeLabel(w, "Label21", "Execute task(s) at:", DateTimePicker1)), 0, 0, 1, 2);
  // A check box whose bold caption is a label of its own; a click on the caption ticks the box.
  auto tickedRow = [&](QCheckBox*& box, const char* boxName, const char* labelName, const char* caption) {
    // box refers to the member pointer, so this line sets CheckBox20 or CheckBox21 itself. The
    // check box gets an empty text because the caption is the separate label. The returned row has
    // no owner until addLayout takes it.
    box = MakeCheck(w, boxName, "");
    auto* label = Named(new ClickLabel(caption, w), labelName);
    Bold(label);
    label->setBuddy(box);
    connect(label, &ClickLabel::clicked, box, &QCheckBox::toggle);
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    row->addWidget(label);
    row->addStretch();  // the caption stays beside its box
    return std::pair{row, label};
  };
  s->addLayout(tickedRow(CheckBox20, "CheckBox20", "Label14", "Execute task(s) every:").first, 1, 0, 1, 2);
  // The second call needs both results: the row for the layout and the label for the member
  // Label26. The first call above uses the row alone.
  auto [stop, label26] = tickedRow(CheckBox21, "CheckBox21", "Label26", "Stop execution at:");
  Label26 = label26;
  s->addLayout(stop, 2, 0, 1, 2);
  s->addWidget(DateTimePicker2, 2, 2);
  QLabel* workdays = Bold(MakeLabel(w, "Label54", "Select workdays:"));
  s->addWidget(workdays, 3, 0, 1, 3);
  auto* days = new QGridLayout;
  Poned1 = MakeCheck(w, "Poned1", "Monday");
  Vtor = MakeCheck(w, "Vtor", "Tuesday");
  Sred1 = MakeCheck(w, "Sred1", "Wednesday");
  Chet1 = MakeCheck(w, "Chet1", "Thursday");
  Pytn1 = MakeCheck(w, "Pytn1", "Friday");
  Subo1 = MakeCheck(w, "Subo1", "Saturday");
  Vosk1 = MakeCheck(w, "Vosk1", "Sunday");
  QCheckBox* dayBoxes[7] = {Poned1, Vtor, Sred1, Chet1, Pytn1, Subo1, Vosk1};
  workdays->setBuddy(Poned1);  // the label leads to the first day
  for (int i = 0; i < 7; ++i) {
    // All days start ticked, because a daily schedule without any weekday would never run, as
    // kNoWeekday says. With four boxes to a row, Thursday (i = 3) ends row 0 and Friday (i = 4)
    // starts row 1.
    dayBoxes[i]->setChecked(true);
    days->addWidget(dayBoxes[i], i / 4, i % 4);
  }
  s->addLayout(days, 4, 0, 1, 3);
  s->addWidget(Explanation(w, "Label57",
                           "Active task will be performed in these days of the week at that time. You can also "
                           "specify the frequency with which will be repeated task execution and the end time"),
               5, 0, 1, 3);
  s->setRowStretch(6, 1);
}

void TAddEdit::BuildCrontabSchedule() {
  QGridLayout* s = AddSchedulePage("TabSheet15");
  QWidget* w = s->parentWidget();
  SynEdit3 = MakeScriptBox(w, "SynEdit3", QString::fromLatin1(kCrontabExample));
  s->addWidget(Bold(MakeLabel(w, "Label58", "Crontab entries:", SynEdit3)), 0, 0);
  s->addWidget(SynEdit3, 1, 0);
  auto* help = MakeLink(w, "Label59",
                        "Active task will be performed according crontab entrys. A crontab entry has five fields "
                        "for specifying day, date and time...");
  s->addWidget(help, 2, 0);
  connect(help, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("ftp-scheduler.html#Crontab"); });
  // The example text was put in before the connection below exists, so it has to be coloured once
  // by hand. After that each change recolours the box. ColourCrontabLines may change only how
  // lines look: if it edited the text, textChanged would call it again.
  ColourCrontabLines(SynEdit3);
  connect(SynEdit3, &QsciScintilla::textChanged, this, [this] { ColourCrontabLines(SynEdit3); });
}

void TAddEdit::BuildWatchFolderSchedule() {
  QGridLayout* s = AddSchedulePage("TabSheet16");
  QWidget* w = s->parentWidget();
  // CheckEditorEntries looks this box up as "Edit34" and refuses a text that does not start with
  // "/", but only while ComboBox7 is set to the watch-folder kind.
  Edit34 = MakeEdit(w, "Edit34");
  Button7 = MakeButton(w, "Button7", "Browse...");
  s->addWidget(Bold(MakeLabel(w, "Label50", "Folder to watch:", Edit34)), 0, 0, 1, 3);
  s->addWidget(Edit34, 1, 0, 1, 2);
  s->addWidget(Button7, 1, 2);
  CheckBox19 = MakeCheck(w, "CheckBox19", "with subfolders");
  s->addWidget(CheckBox19, 2, 0, 1, 3);
  auto* group = Named(new QGroupBox("Trigger if file(s) or folder(s) is:", w), "GroupBox1");
  auto* gg = new QGridLayout(group);
  CheckBox16 = MakeCheck(group, "CheckBox16", "Create\\Modified");
  CheckBox17 = MakeCheck(group, "CheckBox17", "Renamed");
  CheckBox18 = MakeCheck(group, "CheckBox18", "Deleted");
  gg->addWidget(CheckBox16, 0, 0);
  gg->addWidget(CheckBox17, 0, 1);
  gg->addWidget(CheckBox18, 0, 2);
  ComboBox8 = MakeCombo(group, "ComboBox8",
                        {"Don't use file type filter", "Include (Trigger if a file type MATCH the)",
                         "Excude (Trigger if a file type NOT MATCH the)"});
  ComboBox8->setCurrentIndex(0);
  gg->addWidget(ComboBox8, 1, 0, 1, 3);
  // The preset shows the form of the list: file types without dots, separated by blanks. ComboBox8
  // starts on its entry for no filter, so the list is there ready for use when a filter is chosen.
  Edit35 = MakeEdit(group, "Edit35", "bak tmp temp old");
  gg->addWidget(Edit35, 2, 0, 1, 3);
  s->addWidget(group, 3, 0, 1, 3);
  Edit36 = MakeSpin(w, "Edit36", 10, 300, 10, false);
  Edit36->setValue(10);
  s->addWidget(MakeLabel(w, "Label51", "Wait few seconds before start tasks processing", Edit36), 4, 0, 1, 2);
  s->addWidget(Edit36, 4, 2);
  s->setRowStretch(5, 1);
  // A new watch begins with subfolders and all three kinds of change ticked, so the user narrows
  // it down instead of building it up.
  for (QCheckBox* c : {CheckBox19, CheckBox16, CheckBox17, CheckBox18}) c->setChecked(true);
}

void TAddEdit::BuildManualSchedule() {
  QGridLayout* s = AddSchedulePage("TabSheet24");
  QWidget* w = s->parentWidget();
  auto* picture = new QLabel(w);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(32, 32));
  s->addWidget(picture, 0, 0);
  s->addWidget(MakeLabel(w, "Label80", "Use Run button to execute profile task(s)"), 0, 1);
  // The stretch in column 1 and in the empty row 1 keeps the picture and its text together at the
  // top left. This sub-page has no input; it exists so that the sixth entry of ComboBox7 has a
  // page of its own.
  s->setColumnStretch(1, 1);
  s->setRowStretch(1, 1);
}

void TAddEdit::BuildProgramsPage() {
  QWidget* p = AddPage(EditorPage::Programs, "TabSheet7", "Panel9", "Run program");
  auto* g = new QVBoxLayout(p);
  auto* tabs = Named(new QTabWidget(p), "PageControl1");
  g->addWidget(tabs);
  auto* before = Named(new QWidget, "RunBefore1");
  auto* bg = new QGridLayout(before);
  CheckBox9 = MakeCheck(before, "CheckBox9", "Run program before connect to server");
  Full(bg, CheckBox9);
  Edit32 = MakeEdit(before, "Edit32");
  Button6 = MakeButton(before, "Button6", "Browse...");
  // The check box above already names the program, so the path has no label. Row then starts it in
  // column 0, lets it span two columns and puts the button in the third.
  Row(bg, nullptr, Edit32, Button6);
  Edit33 = MakeEdit(before, "Edit33", kProgramParameters);
  Row(bg, MakeLabel(before, "Label45", "Parameters:", Edit33), Edit33);
  CheckBox14 = MakeCheck(before, "CheckBox14", "Don't wait until process is done");
  Full(bg, CheckBox14);
  bg->setRowStretch(bg->rowCount(), 1);
  tabs->addTab(before, "Before connect");
  auto* after = Named(new QWidget, "RunBefore2");
  auto* ag = new QGridLayout(after);
  CheckBox7 = MakeCheck(after, "CheckBox7", "Run program after all task complete");
  Full(ag, CheckBox7);
  Edit29 = MakeEdit(after, "Edit29");
  Button8 = MakeButton(after, "Button8", "Browse...");
  Row(ag, nullptr, Edit29, Button8);
  Edit30 = MakeEdit(after, "Edit30", kProgramParameters);
  Row(ag, MakeLabel(after, "Label40", "Parameters:", Edit30), Edit30);
  CheckBox6 = MakeCheck(after, "CheckBox6", "Run program only if file transfer has been executed");
  // CheckBox7, which turns the program on, is not ticked here, but this condition is. Once a user
  // turns the program on, it is limited to runs that transferred something unless this box is
  // cleared.
  CheckBox6->setChecked(true);
  Full(ag, CheckBox6);
  ag->setRowStretch(ag->rowCount(), 1);
  tabs->addTab(after, "Before disconnect");
}

// The FTP commands and the shell commands pages: a login and a logout script, each with its box.
void TAddEdit::BuildScriptPage(EditorPage page) {
  // Only names, titles and example texts depend on this flag; the structure is the same for both
  // pages. Any page other than ShellCommands is built with the FTP names, so the method must be
  // called with one of its two pages only.
  const bool shell = page == EditorPage::ShellCommands;
  QWidget* p = shell ? AddPage(page, "TabSheet17", "Panel7", "Execute shell command")
                     : AddPage(page, "TabSheet8", "Panel10", "Execute FTP commands");
  auto* g = new QVBoxLayout(p);
  auto* tabs = Named(new QTabWidget(p), shell ? "PageControl6" : "PageControl2");
  g->addWidget(tabs);
  auto* login = Named(new QWidget, shell ? "TabSheet21" : "RunBefore3");
  auto* lg = new QVBoxLayout(login);
  QCheckBox* c1 = MakeCheck(login, shell ? "CheckBox27" : "CheckBox10", "Execute this script");
  QsciScintilla* s1 =
      MakeScriptBox(login, shell ? "SynEdit4" : "SynEdit1", shell ? kShellLoginExample : kFtpScriptExample);
  lg->addWidget(c1);
  lg->addWidget(s1);
  tabs->addTab(login, "After login");
  auto* logout = Named(new QWidget, shell ? "TabSheet22" : "RunBefore4");
  auto* og = new QVBoxLayout(logout);
  QCheckBox* c2 = MakeCheck(logout, shell ? "CheckBox28" : "CheckBox11", "Execute this script");
  QsciScintilla* s2 =
      MakeScriptBox(logout, shell ? "SynEdit5" : "SynEdit2", shell ? kShellLogoutExample : kFtpScriptExample);
  QCheckBox* c3 =
      MakeCheck(logout, shell ? "CheckBox29" : "CheckBox12", "Run this script only if all tasks is processed");
  og->addWidget(c2);
  og->addWidget(s2);
  og->addWidget(c3);
  tabs->addTab(logout, "Before logout");
  if (shell) {
    // The widgets are built in locals and moved to the members of the page at the end. Both lists
    // have to keep the same order. Members of the same type could be swapped without a compile
    // error, and the login script would then be kept in the logout member.
    std::tie(CheckBox27, SynEdit4, CheckBox28, SynEdit5, CheckBox29) = std::tie(c1, s1, c2, s2, c3);
  } else {
    std::tie(CheckBox10, SynEdit1, CheckBox11, SynEdit2, CheckBox12) = std::tie(c1, s1, c2, s2, c3);
  }
}

void TAddEdit::BuildSftpProxyPage() {
  QWidget* p = AddPage(EditorPage::SftpProxy, "TabSheet9", "Panel2", "Proxy settings");
  auto* g = new QGridLayout(p);
  ComboBox9 = MakeCombo(p, "ComboBox9", {"Don't use proxy", "SOCKS proxy", "HTTP proxy (method CONNECT)"});
  Row(g, MakeLabel(p, "Label60", "Proxy type:", ComboBox9), ComboBox9);
  PageControl5 = Named(new QStackedWidget(p), "PageControl5");
  Full(g, PageControl5);
  g->setRowStretch(g->rowCount(), 1);
  // An empty page for "Don't use proxy". With it the stack index equals the index of ComboBox9: 0
  // for none, 1 for SOCKS and 2 for HTTP. The FTP proxy page has no such page, so its panels are
  // counted one lower than their entries.
  PageControl5->addWidget(Named(new QWidget, "TabSheet18"));
  auto* socks = Named(new QWidget, "TabSheet19");
  auto* sg = new QGridLayout(socks);
  Edit38 = MakeEdit(socks, "Edit38");
  Row(sg, MakeLabel(socks, "Label61", "IP address:", Edit38), Edit38);
  Edit39 = MakeDigitEdit(socks, "Edit39", 5);
  Row(sg, MakeLabel(socks, "Label62", "Port:", Edit39), Edit39);
  // Socks4 is index 0 and Socks5 is index 1, the reverse of FlatComboBoxZe4 on the FTP proxy page.
  ComboBox10 = MakeCombo(socks, "ComboBox10", {"Socks4", "Socks5"});
  Row(sg, MakeLabel(socks, "Label63", "Version", ComboBox10), ComboBox10);
  CheckBox23 = MakeCheck(socks, "CheckBox23", "Use authentication");
  Full(sg, CheckBox23);
  Edit40 = MakeEdit(socks, "Edit40");
  Row(sg, MakeLabel(socks, "Label64", "Username:", Edit40), Edit40);
  Edit41 = MakePasswordEdit(socks, "Edit41");
  Row(sg, MakeLabel(socks, "Label65", "Password:", Edit41), Edit41);
  sg->setRowStretch(sg->rowCount(), 1);
  PageControl5->addWidget(socks);
  auto* http = Named(new QWidget, "TabSheet20");
  auto* hg = new QGridLayout(http);
  Edit42 = MakeEdit(http, "Edit42");
  Row(hg, MakeLabel(http, "Label66", "IP address:", Edit42), Edit42);
  Edit43 = MakeDigitEdit(http, "Edit43", 5);
  Row(hg, MakeLabel(http, "Label67", "Port:", Edit43), Edit43);
  CheckBox24 = MakeCheck(http, "CheckBox24", "Use authentication");
  Full(hg, CheckBox24);
  Edit44 = MakeEdit(http, "Edit44");
  Row(hg, MakeLabel(http, "Label68", "Username:", Edit44), Edit44);
  Edit45 = MakePasswordEdit(http, "Edit45");
  Row(hg, MakeLabel(http, "Label69", "Password:", Edit45), Edit45);
  hg->setRowStretch(hg->rowCount(), 1);
  PageControl5->addWidget(http);
}

void TAddEdit::BuildSftpOptionsPage() {
  QWidget* p = AddPage(EditorPage::SftpOptions, "TabSheet10", "Panel3", "SFTP options");
  auto* g = new QGridLayout(p);
  CheckListBox1 = Named(new QListWidget(p), "CheckListBox1");
  // The row number is the protocol version, 0 to 6, so row 3 is "SFTP Version 3". Inserting or
  // sorting rows would break that link. No version is ticked here.
  for (int i = 0; i < 7; ++i) {
    auto* item = new QListWidgetItem(QStringLiteral("SFTP Version %1").arg(i), CheckListBox1);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // Needed for more than the starting value: Qt draws the box of a list item only once a check
    // state is set, even when the item is flagged as checkable.
    item->setCheckState(Qt::Unchecked);
  }
  // Room for the seven rows plus 6 pixels, so the list needs no scrolling: rows of 17 pixels give
  // 17 * 7 + 6 = 125. It has to follow the loop, as sizeHintForRow returns -1 while the list has
  // no row 0.
  CheckListBox1->setMaximumHeight(CheckListBox1->sizeHintForRow(0) * 7 + 6);
  Row(g, MakeLabel(p, "Label70", "Use SFTP versions", CheckListBox1), CheckListBox1);
  ComboBox11 = MakeCombo(
      p, "ComboBox11",
      {"Keyboard-interactive, Public key, Password, Host-based",
       "Public key, Password, Host-based, Keyboard-interactive", "PuTTY Pageant - DON'T work in Windows Service mode"});
  ComboBox11->setCurrentIndex(0);
  Row(g, MakeLabel(p, "Label71", "Authentication types", ComboBox11), ComboBox11);
  Edit47 = MakeEdit(p, "Edit47");
  Button9 = MakeButton(p, "Button9", "...");
  Row(g, MakeLabel(p, "Label72", "Privat key file", Edit47), Edit47, Button9);
  Edit48 = MakePasswordEdit(p, "Edit48");
  Label74 = MakeLabel(p, "Label74", "Privat key passphrase", Edit48);
  Row(g, Label74, Edit48);
  CheckBox25 = MakeCheck(p, "CheckBox25", "Force ZLib compression");
  Full(g, CheckBox25);
  Edit46 = MakeSpin(p, "Edit46", 0, 9, 1, false);
  // Compression levels in ZLib run from 0 for none to 9 for the smallest output at the highest
  // cost in time; the box starts at the top.
  Edit46->setValue(9);
  Row(g, MakeLabel(p, "Label73", "preferred compression level", Edit46), Edit46);
  CheckBox49 = MakeCheck(p, "CheckBox49", "Mitigating the SSH Terrapin Attack - Strict Key Exchange NOT implimented!");
  Full(g, CheckBox49);
  CheckBox45 = MakeCheck(p, "CheckBox45", "Auto adjust transfer block");
  Full(g, CheckBox45);
  CheckBox46 = MakeCheck(p, "CheckBox46", "Auto adjust ciphers");
  Full(g, CheckBox46);
  CheckBox47 =
      MakeCheck(p, "CheckBox47", "Try to use well known algorithms instead autoadjust ciphers (for buggy servers)");
  Full(g, CheckBox47);
  g->setRowStretch(g->rowCount(), 1);
}

void TAddEdit::BuildTerminalPage() {
  QWidget* p = AddPage(EditorPage::Terminal, "TabSheet13", "Panel6", "Terminal settings");
  auto* g = new QGridLayout(p);
  Edit52 = MakeEdit(p, "Edit52", "xterm");
  Row(g, MakeLabel(p, "Label82", "Terminal type", Edit52), Edit52);
  auto* flags = new QGridLayout;
  // The two arrays and terminalFlags share one index: flag 3 is "CheckBox34" with the caption
  // "LocalEcho". Moving an entry in one array alone would put a caption on the wrong setting.
  const char* names[9] = {"CheckBox31", "CheckBox32", "CheckBox33", "CheckBox34", "CheckBox35",
                          "CheckBox36", "CheckBox37", "CheckBox38", "CheckBox39"};
  const char* captions[9] = {"AutoWrap", "GraphicDraw", "AutoRepaint", "LocalEcho",  "AutoLF",
                             "AutoCR",   "Xlat",        "MonoChrome",  "NoScrollBar"};
  for (int i = 0; i < 9; ++i) {
    terminalFlags[i] = MakeCheck(p, names[i], captions[i]);
    // Three boxes to a row: flag 5, "AutoCR", goes to row 1, column 2. The boxes have a grid of
    // their own, so their columns do not follow the width of the page's label column.
    flags->addWidget(terminalFlags[i], i / 3, i % 3);
  }
  g->addLayout(flags, g->rowCount(), 0, 1, 3);
  Edit53 = MakeSpin(p, "Edit53", 10, 49, 1, true);
  Edit53->setValue(24);
  Row(g, MakeLabel(p, "Label83", "Rows", Edit53), Edit53);
  // No value is set, unlike for the rows above: a spin box starts at 0, which its minimum raises
  // to 80.
  Edit54 = MakeSpin(p, "Edit54", 80, 129, 1, true);
  Row(g, MakeLabel(p, "Label84", "Cols", Edit54), Edit54);
  Edit55 = MakeEdit(p, "Edit55", "500");
  // Read-only stops typing, but code can still set the text. The line height and character width
  // boxes below are handled in the same way.
  Edit55->setReadOnly(true);
  Row(g, MakeLabel(p, "Label85", "Back rows", Edit55), Edit55);
  ComboBox12 = MakeCombo(p, "ComboBox12",
                         {"Black", "Blue", "DkGray", "Fuchsia", "Gray", "Green", "Lime", "LtGray", "Maroon", "Navy",
                          "Aqua", "Olive", "Purple", "Red", "Silver", "Teal", "Yellow"});
  // -1 selects nothing and leaves the box blank, so code reading currentIndex must expect -1 here
  // as well as from ComboBox13 and ComboBox14.
  ComboBox12->setCurrentIndex(-1);
  Row(g, MakeLabel(p, "Label86", "Back color", ComboBox12), ComboBox12);
  Edit56 = MakeEdit(p, "Edit56", "12");
  Edit56->setReadOnly(true);
  Row(g, MakeLabel(p, "Label87", "Line height", Edit56), Edit56);
  Edit57 = MakeEdit(p, "Edit57", "8");
  Edit57->setReadOnly(true);
  Row(g, MakeLabel(p, "Label88", "Char width", Edit57), Edit57);
  ComboBox13 = MakeCombo(p, "ComboBox13", {"Block", "Line"});
  ComboBox13->setCurrentIndex(-1);
  Row(g, MakeLabel(p, "Label89", "SelectMode", ComboBox13), ComboBox13);
  // Despite being labels, this one and Label91 hold values: the name and the size of the terminal
  // font. They are members so that they can be changed, while the captions around them are fixed.
  Label90 = MakeLabel(p, "Label90", "Courier New");
  Label91 = MakeLabel(p, "Label91", "10");
  Button12 = MakeButton(p, "Button12", "Change...");
  auto* font = new QHBoxLayout;
  font->addWidget(Label90);
  font->addWidget(MakeLabel(p, "Label92", "Font size:"));
  font->addWidget(Label91);
  font->addStretch();
  font->addWidget(Button12);
  // This call opens a new row, which is why the next line uses rowCount() - 1 to land beside the
  // label. With the two lines swapped, the font layout would fall into the row of ComboBox13.
  g->addWidget(MakeLabel(p, "Label93", "Font:", Button12), g->rowCount(), 0);
  g->addLayout(font, g->rowCount() - 1, 1, 1, 2);
  ComboBox14 = MakeCombo(p, "ComboBox14", {"BLine", "Block", "Beam"});
  ComboBox14->setCurrentIndex(-1);
  Row(g, MakeLabel(p, "Label94", "CaretType", ComboBox14), ComboBox14);
  Edit58 = MakeEdit(p, "Edit58", "xterm.kbd");
  Button13 = MakeButton(p, "Button13", "Change...");
  Row(g, MakeLabel(p, "Label95", "Funk keys:", Edit58), Edit58, Button13);
  g->setRowStretch(g->rowCount(), 1);
}

void TAddEdit::BuildMailPage() {
  QWidget* p = AddPage(EditorPage::Mail, "TabSheet23", "Panel8", "Email alert");
  auto* g = new QGridLayout(p);
  CheckBox30 = MakeCheck(p, "CheckBox30", "Send alert if connection failed or lost");
  Button10 = MakeButton(p, "Button10", "SMTP...");
  // The check box carries its own caption, so it takes the label column too and leaves the third
  // column to the button.
  Row(g, nullptr, CheckBox30, Button10);
  Edit49 = MakeEdit(p, "Edit49");
  Row(g, MakeLabel(p, "Label75", "Send to:", Edit49), Edit49);
  Edit50 = MakeEdit(p, "Edit50");
  Row(g, MakeLabel(p, "Label76", "Subject:", Edit50), Edit50);
  // Starts empty, unlike the crontab and command boxes, which open with an example.
  SynEdit6 = MakeScriptBox(p, "SynEdit6", QString());
  QLabel* messageLabel = MakeLabel(p, "Label77", "Message:", SynEdit6);
  Row(g, messageLabel, SynEdit6);
  g->setAlignment(messageLabel, Qt::AlignLeft | Qt::AlignTop);  // beside the first line, not the middle
  auto* help = MakeLink(p, "Label78", "Use variables for substitution in parameters");
  Row(g, nullptr, help);
  connect(help, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
  Edit51 = MakeEdit(p, "Edit51");
  Button11 = MakeButton(p, "Button11", "...");
  // No stretch row follows on this page. The spare height goes to the message box, the one control
  // here that can make use of it.
  Row(g, MakeLabel(p, "Label79", "Attach:", Edit51), Edit51, Button11);
}

}  // namespace desktop::editor
