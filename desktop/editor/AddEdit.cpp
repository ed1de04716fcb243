#include "desktop/editor/AddEdit.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "desktop/editor/EditorBridge.h"
#include "desktop/editor/EditorChecks.h"
#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/EditorWidgets.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/runner/kvTimer.h"

namespace desktop::editor {
namespace {

constexpr int kNodeRole = Qt::UserRole + 1;

const QStringList kDataBufferSizes = {
    "Default",   "  256 byte", "  512 byte",  "    1 Kbyte", "    8 Kbyte", "  32 Kbyte", "  64 Kbyte", "128 Kbyte",
    "256 Kbyte", "512 Kbyte",  "    1 Mbyte", "    2 Mbyte", "    8 Mbyte", "  16 Mbyte", "  32 Mbyte", "  64 Mbyte"};
const QStringList kControlBufferSizes = {
    "Default",     "  32 byte",   "  64 byte",  "128 byte",   "256 byte",   "512 byte",  "    1 Kbyte", "    2 KByte",
    "    4 KByte", "    8 Kbyte", "  16 KByte", "  32 Kbyte", "  64 Kbyte", "128 Kbyte", "256 Kbyte",   "512 Kbyte"};

const char* const kCrontabExample =
    "# A line in crontab file like below trigger from Monday \n"
    "# to Friday every 15 minute.\n"
    "\n"
    "0-59/15 * * * 1-5\n"
    "\n"
    "# and in Saturday and Sunday at 14:30 (2:30 PM) and 18:30 (6:30 PM).\n"
    "\n"
    "30 14,18 * * 6,0";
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
const char* const kProgramParameters = "%c_dd% %c_mm% %c_yyyy% %c_hh% %c_min%";

// Page shown for a tree node; p is the protocol index (3 = SFTP).
int PageForNode(int node, int p) {
  const bool sftp = profiles::IsSftp(p);
  switch (node) {
    case 1: return sftp ? 8 : 1;
    case 2: return sftp ? 9 : 2;
    case 3: return sftp ? 10 : 3;
    case 4: return 4;
    case 5: return 5;
    case 6:
    case 7: return 6;
    case 8: return sftp ? 11 : 7;
    case 9: return 12;
    default: return 0;
  }
}

QString Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// Multi-line texts: each line trimmed; the line breaks stay, so joining two lines counts as a change.
QString TrimmedLines(const std::string& text) {
  QStringList lines = QString::fromStdString(text).split('\n');
  for (QString& line : lines) line = line.trimmed();
  return lines.join('\n');
}

QString RuleFingerprintText(bool checked, const profiles::CustomFtpRule& r) {
  QStringList v;
  auto flag = [&](bool b) { v << (b ? "1" : "0"); };
  auto num = [&](int n) { v << QString::number(n); };
  flag(checked);
  num(r.rule_number);
  v << Trimmed(r.ftp_server_files) << Trimmed(r.local_host_files);
  num(r.rule_mode);
  num(r.SynchronizationType);
  flag(r.SynchronizationDelete);
  flag(r.extrude_by_extension);
  flag(r.extrude_by_extension_inc_enc);
  v << Trimmed(r.extrude_ext_list);
  flag(r.extrude_by_filename);
  flag(r.extrude_by_filename_inc_enc);
  v << Trimmed(r.extrude_filename_list);
  flag(r.FilterBySize);
  num(r.FilterBySizeType);
  num(r.FilterBySizeA_size);
  num(r.FilterBySizeA_range);
  num(r.FilterBySizeB_size);
  num(r.FilterBySizeB_range);
  flag(r.extrude_folder_by_name);
  v << Trimmed(r.extrude_folder_list);
  flag(r.del_after_upload);
  flag(r.delete_source_sub_folders);
  flag(r.no_compare_before_delete_source);
  flag(r.check_source_is_locked);
  flag(r.use_temp_destination_file);
  flag(r.is_wait_before_run);
  num(r.wait_before_run);
  flag(r.chmod);
  num(r.chmod_value);
  flag(r.to_lower);
  flag(r.to_upper);
  num(r.smart_transfer_type);
  v << Trimmed(r.MD5_COMMAND);
  num(r.sync_subfolder_level);
  num(r.dest_file_exists);
  flag(r.process_not_older);
  num(r.process_not_older_index);
  flag(r.run_after_complete);
  v << Trimmed(r.run_after_complete_param) << Trimmed(r.run_after_complete_param2);
  flag(r.run_after_complete_param3);
  flag(r.run_before_queue_build);
  v << Trimmed(r.run_before_queue_build_param) << Trimmed(r.run_before_queue_build_param2);
  flag(r.run_ftp_script_before_build_queue);
  v << TrimmedLines(r.ftp_script_text_before_build_queue);
  flag(r.run_ftp_script_after_complete_param1);
  flag(r.run_ftp_script_after_complete);
  v << TrimmedLines(r.ftp_script_text);
  num(r.is_send_email_new);
  v << Trimmed(r.send_to_address) << Trimmed(r.send_to_subject) << Trimmed(r.send_to_attached_file);
  v << TrimmedLines(r.send_to_message_body);
  return v.join(QChar(0x1f));
}

QString Md5Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// One label-and-control row of a page grid.
void Row(QGridLayout* grid, QLabel* label, QWidget* control, QWidget* extra = nullptr) {
  const int row = grid->rowCount();
  if (label) grid->addWidget(label, row, 0);
  grid->addWidget(control, row, label ? 1 : 0, 1, label ? (extra ? 1 : 2) : (extra ? 2 : 3));
  if (extra) grid->addWidget(extra, row, 2);
}
void Full(QGridLayout* grid, QWidget* control) { grid->addWidget(control, grid->rowCount(), 0, 1, 3); }

}  // namespace

TAddEdit::TAddEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddEdit"));
  setMinimumSize(714, 610);
  setSizeGripEnabled(true);
  BuildPages();
  BuildRuleArea();

  auto* top = new QGridLayout(this);
  top->addWidget(TreeView1, 0, 0);
  top->addWidget(PageControl3, 0, 1);
  top->setColumnStretch(1, 1);
  top->setRowStretch(0, 5);
  auto* ruleArea = new QVBoxLayout;
  ruleArea->setSpacing(0);
  ruleArea->addWidget(Label29);
  ruleArea->addWidget(ToolBar1);
  ruleArea->addWidget(ListView1);
  top->addLayout(ruleArea, 1, 0, 1, 2);
  top->setRowStretch(1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  top->addLayout(buttons, 2, 0, 1, 2);

  ConnectHandlers();
  resize(880, 760);
}

TAddEdit::~TAddEdit() = default;

QWidget* TAddEdit::AddPage(int index, const char* sheetName, const char* panelName, const QString& title) {
  auto* sheet = Named(new QWidget, sheetName);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* header = Named(new QLabel(QStringLiteral("  ") + title, sheet), panelName);
  header->setAutoFillBackground(true);
  header->setStyleSheet(
      QStringLiteral("background-color: #808080; color: white; font-weight: bold; font-size: 14pt;"
                     "padding: 4px;"));
  headerPanels[index] = header;
  layout->addWidget(header);
  auto* scroll = new QScrollArea(sheet);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  scroll->setWidget(content);
  layout->addWidget(scroll);
  PageControl3->insertWidget(index, sheet);
  return content;
}

void TAddEdit::BuildPages() {
  TreeView1 = Named(new QTreeWidget(this), "TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setRootIsDecorated(false);
  TreeView1->setItemsExpandable(false);
  TreeView1->setExpandsOnDoubleClick(false);
  TreeView1->setIndentation(14);
  TreeView1->setMinimumWidth(216);
  TreeView1->setMaximumWidth(260);
  {
    QTreeWidgetItem* items[10];
    const int parents[10] = {-1, 0, 0, 0, 0, -1, -1, 6, 6, -1};
    const QStyle::StandardPixmap icons[10] = {QStyle::SP_DriveNetIcon,       QStyle::SP_ComputerIcon,
                                              QStyle::SP_DialogApplyButton,  QStyle::SP_FileDialogDetailedView,
                                              QStyle::SP_FileDialogInfoView, QStyle::SP_BrowserReload,
                                              QStyle::SP_MediaPlay,          QStyle::SP_FileIcon,
                                              QStyle::SP_CommandLink,        QStyle::SP_MessageBoxInformation};
    for (int node = 0; node < 10; ++node) {
      items[node] = parents[node] < 0 ? new QTreeWidgetItem(TreeView1) : new QTreeWidgetItem(items[parents[node]]);
      items[node]->setData(0, kNodeRole, node);
      items[node]->setIcon(0, style()->standardIcon(icons[node]));
    }
  }

  PageControl3 = Named(new QStackedWidget(this), "PageControl3");
  PageControl3->setMinimumSize(474, 296);

  // Page 0, connection.
  {
    QWidget* p = AddPage(0, "TabSheet1", "Panel17", "Connection settings");
    auto* g = new QGridLayout(p);
    ProtocolComboBox = MakeCombo(p, "ProtocolComboBox",
                                 {"FTP (common File Transfer Protocol)", "Secure FTP with SSL/TLS - explicit mode",
                                  "Secure FTP with SSL/TLS - implicit mode", "SFTP - SSH File Transfer Protocol"});
    Row(g, MakeLabel(p, "Label5", "Protocol:", ProtocolComboBox), ProtocolComboBox);
    Edit1 = MakeEdit(p, "Edit1");
    auto* hostLabel = MakeLabel(p, "Label1", "Host name or IP address (192.0.2.10 or ftp.example.com):", Edit1);
    Full(g, hostLabel);
    Full(g, Edit1);
    Edit2 = MakeDigitEdit(p, "Edit2", 5);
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
    Row(g, MakeLabel(p, "Label19", "Server timezone offset", Edit28), Edit28);
    CheckBox3 = MakeCheck(p, "CheckBox3", "Passive mode");
    Full(g, CheckBox3);
    CheckBox15 = MakeCheck(p, "CheckBox15", "Disable UTF8 output for this server");
    Full(g, CheckBox15);
    Edit26 = Named(new QPlainTextEdit(p), "Edit26");
    Edit26->setMaximumHeight(60);
    Edit26->setTabChangesFocus(true);
    Full(g, MakeLabel(p, "Label18", "Site description:", Edit26));
    Full(g, Edit26);
    connect(Edit26, &QPlainTextEdit::textChanged, this, [this] {
      // The description holds at most 250 characters.
      const QString text = Edit26->toPlainText();
      if (text.size() > 250) Edit26->setPlainText(text.left(250));
    });
    g->setRowStretch(g->rowCount(), 1);
  }

  // Page 1, FTP proxy.
  {
    QWidget* p = AddPage(1, "TabSheet2", "Panel21", "Proxy settings");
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

    proxyPanels->addWidget(PanelFTPProxy);
    proxyPanels->addWidget(PanelSOCKSProxy);
    proxyPanels->addWidget(PanelHTTPProxy);
  }

  // Page 2, TLS.
  {
    QWidget* p = AddPage(2, "TabSheet3", "Panel19", "SSL/TLS options");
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
    kg->setRowStretch(kg->rowCount(), 1);
    certPanels->addWidget(pem);
    certPanels->addWidget(pkcs);
    CheckBox26 = MakeCheck(p, "CheckBox26", "Use SSL/TLS on data channel (preferable to use passive mode)");
    Full(g, CheckBox26);
    CheckBox43 = MakeCheck(p, "CheckBox43", "Use SSL session resumption");
    Full(g, CheckBox43);
    CheckBox44 = MakeCheck(p, "CheckBox44", "Ignore CRL and OCSP check during certificate validation");
    Full(g, CheckBox44);
    CheckBox48 = MakeCheck(
        p, "CheckBox48", "Check subject correspond to given domain name/IP address before validate certificate itself");
    Full(g, CheckBox48);
    g->setRowStretch(g->rowCount(), 1);
  }

  // Page 3, advanced.
  {
    QWidget* p = AddPage(3, "TabSheet4", "Panel4", "Advanced options");
    auto* g = new QGridLayout(p);
    ComboBox6 = MakeCombo(p, "ComboBox6", {"LIST", "LIST -la", "MLSD", "Custom LIST command"});
    Row(g, MakeLabel(p, "Label38", "LIST command:", ComboBox6), ComboBox6);
    Edit31 = MakeEdit(p, "Edit31", QString::fromLatin1(profiles::kDefaultListCommand));
    Row(g, nullptr, Edit31);
    CheckBox8 = MakeCheck(p, "CheckBox8", "Use case sensitive masks (file.txt==*.txt, file.TXT!=*.txt)");
    Full(g, CheckBox8);
    CheckBox42 = MakeCheck(p, "CheckBox42", "Auto_Adjust_Pasv_Address");
    Full(g, CheckBox42);
    Edit37 = MakeEdit(p, "Edit37", "XMD5");
    Row(g, MakeLabel(p, "Label52", "MD5 hash command", Edit37), Edit37);
    CheckBox40 = MakeCheck(p, "CheckBox40", "CWD_before_STOR");
    Full(g, CheckBox40);
    CheckBox13 = MakeCheck(p, "CheckBox13", "Use MDTM and SIZE commands to obtain remote file timestamp and size*");
    Full(g, CheckBox13);
    auto* note = MakeLabel(p, "Label47",
                           "(*) Otherwise, to get remote file timestamp and size values LIST command raw-listing "
                           "rezult will be used. This feature speeds up the processing of transfer queue.");
    note->setWordWrap(true);
    Full(g, note);
    Edit20 = MakeDigitEdit(p, "Edit20", 9);
    Edit20->setText("0");
    Row(g, MakeLabel(p, "Label35", "Download bandwidth limit, Kb/s (0 - unlimited)", Edit20), Edit20);
    Edit21 = MakeDigitEdit(p, "Edit21", 9);
    Edit21->setText("0");
    Row(g, MakeLabel(p, "Label36", "Upload bandwidth limit, Kb/s (0 - unlimited) ", Edit21), Edit21);
    g->setRowStretch(g->rowCount(), 1);
  }

  // Page 4, miscellaneous.
  {
    QWidget* p = AddPage(4, "TabSheet5", "Panel18", "Miscellaneous");
    auto* g = new QGridLayout(p);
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
    for (QComboBox* c : {ComboBox2, ComboBox3, ComboBox4, ComboBox5}) {
      c->setMaxVisibleItems(16);
      c->setCurrentIndex(0);
    }
    CheckBox41 = MakeCheck(p, "CheckBox41", "Keep_Alive_Interval (Sec)");
    Edit59 = MakeSpin(p, "Edit59", 0, 100, 1, false);
    Row(g, nullptr, CheckBox41, Edit59);
    Edit60 = MakeSpin(p, "Edit60", 0, 3600, 1, false);
    const QString timeoutHint =
        "If this property value is 0, the operation will expire after system-default timeout (which is 2 hrs 8 min "
        "for TCP stack)";
    Edit60->setToolTip(timeoutHint);
    Edit59->setToolTip(timeoutHint);
    Row(g, MakeLabel(p, "Label81", "Socket Timeout (seconds)", Edit60), Edit60);
    g->setRowStretch(g->rowCount(), 1);
  }

  // Page 5, scheduler.
  {
    QWidget* p = AddPage(5, "TabSheet6", "Panel20", "Scheduler settings");
    auto* g = new QGridLayout(p);
    ComboBox7 = MakeCombo(p, "ComboBox7",
                          {"Repetitive", "Once a day", "Daily", "Crontab", "Watch for folder", "Run tasks manually"});
    Row(g, MakeLabel(p, "Label48", "Scheduler type:", ComboBox7), ComboBox7);
    PageControl4 = Named(new QStackedWidget(p), "PageControl4");
    Full(g, PageControl4);
    g->setRowStretch(g->rowCount() - 1, 1);

    DateTimePicker1 = Named(new QTimeEdit(p), "DateTimePicker1");
    DateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    DateTimePicker2 = Named(new QTimeEdit(p), "DateTimePicker2");
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    DateTimePicker2->setTime(QTime(23, 59, 0));
    DateTimePicker3 = Named(new QTimeEdit(p), "DateTimePicker3");
    DateTimePicker3->setDisplayFormat(QStringLiteral("HH 'h.' mm 'm.' ss 's.'"));
    DateTimePicker3->setTime(QTime(0, 15, 0));

    auto subPage = [&](const char* name) {
      auto* page = Named(new QWidget, name);
      PageControl4->addWidget(page);
      auto* grid = new QGridLayout(page);
      return grid;
    };
    auto explanation = [](QWidget* parent, const char* name, const QString& text) {
      auto* label = MakeLabel(parent, name, text);
      label->setWordWrap(true);
      QFont font = label->font();
      font.setPointSizeF(font.pointSizeF() - 1);
      label->setFont(font);
      return label;
    };
    auto bold = [](QLabel* label) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
      return label;
    };
    {  // 0 repetitive
      QGridLayout* s = subPage("TabSheet11");
      QWidget* w = s->parentWidget();
      s->addWidget(bold(MakeLabel(w, "Label49", "Execute task(s) every:", DateTimePicker3)), 0, 0);
      s->addWidget(DateTimePicker3, 0, 1);  // a home from the start, so it never floats over the page
      s->setObjectName("repetitiveSlot");
      s->addWidget(
          explanation(w, "Label55", "Active task(s) will be execut continuously over a specified time interval"), 2, 0,
          1, 3);
      s->setRowStretch(3, 1);
    }
    {  // 1 once a day
      QGridLayout* s = subPage("TabSheet12");
      QWidget* w = s->parentWidget();
      s->addWidget(bold(MakeLabel(w, "Label53", "Execute task(s) at:", DateTimePicker1)), 0, 0);
      s->addWidget(DateTimePicker1, 0, 1);
      s->addWidget(explanation(w, "Label56", "Active task(s) will be performed daily at the specified time"), 2, 0, 1,
                   3);
      s->setRowStretch(3, 1);
    }
    {  // 2 daily
      QGridLayout* s = subPage("TabSheet14");
      QWidget* w = s->parentWidget();
      s->addWidget(bold(MakeLabel(w, "Label21", "Execute task(s) at:", DateTimePicker1)), 0, 0, 1, 2);
      CheckBox20 = MakeCheck(w, "CheckBox20", "");
      auto* label14 = Named(new ClickLabel("Execute task(s) every:", w), "Label14");
      bold(label14);
      label14->setBuddy(CheckBox20);
      auto* every = new QHBoxLayout;
      every->addWidget(CheckBox20);
      every->addWidget(label14);
      s->addLayout(every, 1, 0, 1, 2);
      CheckBox21 = MakeCheck(w, "CheckBox21", "");
      auto* label26 = Named(new ClickLabel("Stop execution at:", w), "Label26");
      Label26 = label26;
      bold(label26);
      label26->setBuddy(CheckBox21);
      auto* stop = new QHBoxLayout;
      stop->addWidget(CheckBox21);
      stop->addWidget(label26);
      s->addLayout(stop, 2, 0, 1, 2);
      s->addWidget(DateTimePicker2, 2, 2);
      QLabel* workdays = bold(MakeLabel(w, "Label54", "Select workdays:"));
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
        dayBoxes[i]->setChecked(true);
        days->addWidget(dayBoxes[i], i / 4, i % 4);
      }
      s->addLayout(days, 4, 0, 1, 3);
      s->addWidget(explanation(w, "Label57",
                               "Active task will be performed in these days of the week at that time. You can also "
                               "specify the frequency with which will be repeated task execution and the end time"),
                   5, 0, 1, 3);
      s->setRowStretch(6, 1);
      connect(label14, &ClickLabel::clicked, CheckBox20, &QCheckBox::toggle);
      connect(label26, &ClickLabel::clicked, CheckBox21, &QCheckBox::toggle);
    }
    {  // 3 crontab
      QGridLayout* s = subPage("TabSheet15");
      QWidget* w = s->parentWidget();
      SynEdit3 = MakeScriptBox(w, "SynEdit3", QString::fromLatin1(kCrontabExample));
      s->addWidget(bold(MakeLabel(w, "Label58", "Crontab entries:", SynEdit3)), 0, 0);
      s->addWidget(SynEdit3, 1, 0);
      auto* help = MakeLink(w, "Label59",
                            "Active task will be performed according crontab entrys. A crontab entry has five fields "
                            "for specifying day, date and time...");
      s->addWidget(help, 2, 0);
      connect(help, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("ftp-scheduler.html#Crontab"); });
      ColourCrontabLines(SynEdit3);
      connect(SynEdit3, &QsciScintilla::textChanged, this, [this] { ColourCrontabLines(SynEdit3); });
    }
    {  // 4 watch folder
      QGridLayout* s = subPage("TabSheet16");
      QWidget* w = s->parentWidget();
      Edit34 = MakeEdit(w, "Edit34");
      Button7 = MakeButton(w, "Button7", "Browse...");
      s->addWidget(bold(MakeLabel(w, "Label50", "Folder to watch:", Edit34)), 0, 0, 1, 3);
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
      Edit35 = MakeEdit(group, "Edit35", "bak tmp temp old");
      gg->addWidget(Edit35, 2, 0, 1, 3);
      s->addWidget(group, 3, 0, 1, 3);
      Edit36 = MakeSpin(w, "Edit36", 10, 300, 10, false);
      Edit36->setValue(10);
      s->addWidget(MakeLabel(w, "Label51", "Wait few seconds before start tasks processing", Edit36), 4, 0, 1, 2);
      s->addWidget(Edit36, 4, 2);
      s->setRowStretch(5, 1);
      for (QCheckBox* c : {CheckBox19, CheckBox16, CheckBox17, CheckBox18}) c->setChecked(true);
    }
    {  // 5 manual
      QGridLayout* s = subPage("TabSheet24");
      QWidget* w = s->parentWidget();
      auto* picture = new QLabel(w);
      picture->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(32, 32));
      s->addWidget(picture, 0, 0);
      s->addWidget(MakeLabel(w, "Label80", "Use Run button to execute profile task(s)"), 0, 1);
      s->setColumnStretch(1, 1);
      s->setRowStretch(1, 1);
    }
    ComboBox7->setCurrentIndex(0);
    // The daily sub-page reads start, repeat, interval, stop, then the weekdays.
    QWidget* order[] = {ComboBox7, DateTimePicker1, CheckBox20, DateTimePicker3, CheckBox21, DateTimePicker2, Poned1};
    for (size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
  }

  // Page 6, run program.
  {
    QWidget* p = AddPage(6, "TabSheet7", "Panel9", "Run program");
    auto* g = new QVBoxLayout(p);
    auto* tabs = Named(new QTabWidget(p), "PageControl1");
    g->addWidget(tabs);
    auto* before = Named(new QWidget, "RunBefore1");
    auto* bg = new QGridLayout(before);
    CheckBox9 = MakeCheck(before, "CheckBox9", "Run program before connect to server");
    Full(bg, CheckBox9);
    Edit32 = MakeEdit(before, "Edit32");
    Button6 = MakeButton(before, "Button6", "Browse...");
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
    CheckBox6->setChecked(true);
    Full(ag, CheckBox6);
    ag->setRowStretch(ag->rowCount(), 1);
    tabs->addTab(after, "Before disconnect");
  }

  // Pages 7 and 11, server commands.
  auto scriptPage = [&](int index, const char* sheet, const char* panel, const QString& title, const char* tabsName,
                        const char* tab1, const char* tab2, const char* check1, const char* box1, const char* check2,
                        const char* box2, const char* check3, const QString& text1, const QString& text2,
                        QCheckBox*& c1, QsciScintilla*& s1, QCheckBox*& c2, QsciScintilla*& s2, QCheckBox*& c3) {
    QWidget* p = AddPage(index, sheet, panel, title);
    auto* g = new QVBoxLayout(p);
    auto* tabs = Named(new QTabWidget(p), tabsName);
    g->addWidget(tabs);
    auto* login = Named(new QWidget, tab1);
    auto* lg = new QVBoxLayout(login);
    c1 = MakeCheck(login, check1, "Execute this script");
    s1 = MakeScriptBox(login, box1, text1);
    lg->addWidget(c1);
    lg->addWidget(s1);
    tabs->addTab(login, "After login");
    auto* logout = Named(new QWidget, tab2);
    auto* og = new QVBoxLayout(logout);
    c2 = MakeCheck(logout, check2, "Execute this script");
    s2 = MakeScriptBox(logout, box2, text2);
    c3 = MakeCheck(logout, check3, "Run this script only if all tasks is processed");
    og->addWidget(c2);
    og->addWidget(s2);
    og->addWidget(c3);
    tabs->addTab(logout, "Before logout");
  };
  scriptPage(7, "TabSheet8", "Panel10", "Execute FTP commands", "PageControl2", "RunBefore3", "RunBefore4",
             "CheckBox10", "SynEdit1", "CheckBox11", "SynEdit2", "CheckBox12", kFtpScriptExample, kFtpScriptExample,
             CheckBox10, SynEdit1, CheckBox11, SynEdit2, CheckBox12);

  // Page 8, SFTP proxy.
  {
    QWidget* p = AddPage(8, "TabSheet9", "Panel2", "Proxy settings");
    auto* g = new QGridLayout(p);
    ComboBox9 = MakeCombo(p, "ComboBox9", {"Don't use proxy", "SOCKS proxy", "HTTP proxy (method CONNECT)"});
    Row(g, MakeLabel(p, "Label60", "Proxy type:", ComboBox9), ComboBox9);
    PageControl5 = Named(new QStackedWidget(p), "PageControl5");
    Full(g, PageControl5);
    g->setRowStretch(g->rowCount(), 1);
    PageControl5->addWidget(Named(new QWidget, "TabSheet18"));
    auto* socks = Named(new QWidget, "TabSheet19");
    auto* sg = new QGridLayout(socks);
    Edit38 = MakeEdit(socks, "Edit38");
    Row(sg, MakeLabel(socks, "Label61", "IP address:", Edit38), Edit38);
    Edit39 = MakeDigitEdit(socks, "Edit39", 5);
    Row(sg, MakeLabel(socks, "Label62", "Port:", Edit39), Edit39);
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

  // Page 9, SFTP options.
  {
    QWidget* p = AddPage(9, "TabSheet10", "Panel3", "SFTP options");
    auto* g = new QGridLayout(p);
    CheckListBox1 = Named(new QListWidget(p), "CheckListBox1");
    for (int i = 0; i < 7; ++i) {
      auto* item = new QListWidgetItem(QStringLiteral("SFTP Version %1").arg(i), CheckListBox1);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      item->setCheckState(Qt::Unchecked);
    }
    CheckListBox1->setMaximumHeight(CheckListBox1->sizeHintForRow(0) * 7 + 6);
    Row(g, MakeLabel(p, "Label70", "Use SFTP versions", CheckListBox1), CheckListBox1);
    ComboBox11 = MakeCombo(p, "ComboBox11",
                           {"Keyboard-interactive, Public key, Password, Host-based",
                            "Public key, Password, Host-based, Keyboard-interactive",
                            "PuTTY Pageant - DON'T work in Windows Service mode"});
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
    Edit46->setValue(9);
    Row(g, MakeLabel(p, "Label73", "preferred compression level", Edit46), Edit46);
    CheckBox49 =
        MakeCheck(p, "CheckBox49", "Mitigating the SSH Terrapin Attack - Strict Key Exchange NOT implimented!");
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

  // Page 10, terminal.
  {
    QWidget* p = AddPage(10, "TabSheet13", "Panel6", "Terminal settings");
    auto* g = new QGridLayout(p);
    Edit52 = MakeEdit(p, "Edit52", "xterm");
    Row(g, MakeLabel(p, "Label82", "Terminal type", Edit52), Edit52);
    auto* flags = new QGridLayout;
    const char* names[9] = {"CheckBox31", "CheckBox32", "CheckBox33", "CheckBox34", "CheckBox35",
                            "CheckBox36", "CheckBox37", "CheckBox38", "CheckBox39"};
    const char* captions[9] = {"AutoWrap", "GraphicDraw", "AutoRepaint", "LocalEcho",  "AutoLF",
                               "AutoCR",   "Xlat",        "MonoChrome",  "NoScrollBar"};
    for (int i = 0; i < 9; ++i) {
      terminalFlags[i] = MakeCheck(p, names[i], captions[i]);
      flags->addWidget(terminalFlags[i], i / 3, i % 3);
    }
    g->addLayout(flags, g->rowCount(), 0, 1, 3);
    Edit53 = MakeSpin(p, "Edit53", 10, 49, 1, true);
    Edit53->setValue(24);
    Row(g, MakeLabel(p, "Label83", "Rows", Edit53), Edit53);
    Edit54 = MakeSpin(p, "Edit54", 80, 129, 1, true);
    Row(g, MakeLabel(p, "Label84", "Cols", Edit54), Edit54);
    Edit55 = MakeEdit(p, "Edit55", "500");
    Edit55->setReadOnly(true);
    Row(g, MakeLabel(p, "Label85", "Back rows", Edit55), Edit55);
    ComboBox12 = MakeCombo(p, "ComboBox12",
                           {"Black", "Blue", "DkGray", "Fuchsia", "Gray", "Green", "Lime", "LtGray", "Maroon", "Navy",
                            "Aqua", "Olive", "Purple", "Red", "Silver", "Teal", "Yellow"});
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
    Label90 = MakeLabel(p, "Label90", "Courier New");
    Label91 = MakeLabel(p, "Label91", "10");
    Button12 = MakeButton(p, "Button12", "Change...");
    auto* font = new QHBoxLayout;
    font->addWidget(Label90);
    font->addWidget(MakeLabel(p, "Label92", "Font size:"));
    font->addWidget(Label91);
    font->addStretch();
    font->addWidget(Button12);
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

  scriptPage(11, "TabSheet17", "Panel7", "Execute shell command", "PageControl6", "TabSheet21", "TabSheet22",
             "CheckBox27", "SynEdit4", "CheckBox28", "SynEdit5", "CheckBox29", kShellLoginExample, kShellLogoutExample,
             CheckBox27, SynEdit4, CheckBox28, SynEdit5, CheckBox29);

  // Page 12, e-mail.
  {
    QWidget* p = AddPage(12, "TabSheet23", "Panel8", "Email alert");
    auto* g = new QGridLayout(p);
    CheckBox30 = MakeCheck(p, "CheckBox30", "Send alert if connection failed or lost");
    Button10 = MakeButton(p, "Button10", "SMTP...");
    Row(g, nullptr, CheckBox30, Button10);
    Edit49 = MakeEdit(p, "Edit49");
    Row(g, MakeLabel(p, "Label75", "Send to:", Edit49), Edit49);
    Edit50 = MakeEdit(p, "Edit50");
    Row(g, MakeLabel(p, "Label76", "Subject:", Edit50), Edit50);
    SynEdit6 = MakeScriptBox(p, "SynEdit6", QString());
    QLabel* messageLabel = MakeLabel(p, "Label77", "Message:", SynEdit6);
    Row(g, messageLabel, SynEdit6);
    g->setAlignment(messageLabel, Qt::AlignLeft | Qt::AlignTop);  // beside the first line, not the middle
    auto* help = MakeLink(p, "Label78", "Use variables for substitution in parameters");
    Row(g, nullptr, help);
    connect(help, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
    Edit51 = MakeEdit(p, "Edit51");
    Button11 = MakeButton(p, "Button11", "...");
    Row(g, MakeLabel(p, "Label79", "Attach:", Edit51), Edit51, Button11);
  }
}

void TAddEdit::BuildRuleArea() {
  Label29 = Named(new QLabel("  Automation Tasks", this), "Label29");
  Label29->setStyleSheet(QStringLiteral("background-color: #808080; color: white; font-weight: bold; padding: 3px;"));
  ToolBar1 = Named(new QToolBar(this), "ToolBar1");
  ToolBar1->setIconSize(QSize(24, 24));
  auto action = [&](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
    auto* a = Named(new QAction(style()->standardIcon(icon), hint, this), name);
    a->setToolTip(hint);
    ToolBar1->addAction(a);
    return a;
  };
  ToolButton1 = action("ToolButton1", QStyle::SP_FileIcon, "Create a new automation task. (Ctrl+A)");
  ToolButton2 = action("ToolButton2", QStyle::SP_FileDialogContentsView, "Edit current automation task. (Ctrl+E)");
  ToolButton3 =
      action("ToolButton3", QStyle::SP_TrashIcon, "Delete current automation task \nfor selected FTP server. (Ctrl+D)");
  ToolBar1->addSeparator();
  ToolButton5 = action("ToolButton5", QStyle::SP_ArrowUp, "Move up");
  ToolButton6 = action("ToolButton6", QStyle::SP_ArrowDown, "Move down");
  ToolBar1->addSeparator();
  ToolButton8 = action("ToolButton8", QStyle::SP_BrowserReload, "Reverse task");
  ToolButton9 = action("ToolButton9", QStyle::SP_FileDialogNewFolder, "Clone task");
  ToolBar1->addSeparator();
  ToolButton10 = action("ToolButton10", QStyle::SP_DriveNetIcon, "Browse FTP server");
  ToolButton12 = action("ToolButton12", QStyle::SP_ComputerIcon, "Open Terminal session");

  ListView1 = Named(new QTreeWidget(this), "ListView1");
  ListView1->setColumnCount(4);
  ListView1->setHeaderLabels({"Active:", "Action:", "Source files:", "Destination files:"});
  ListView1->setRootIsDecorated(false);
  ListView1->setAllColumnsShowFocus(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->header()->setSectionsClickable(false);
  ListView1->setColumnWidth(0, 100);
  ListView1->setColumnWidth(1, 100);
  ListView1->setColumnWidth(2, 230);
  ListView1->setColumnWidth(3, 230);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->viewport()->installEventFilter(this);

  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  AddRule1 = Named(PopupMenu1->addAction("New task..."), "AddRule1");
  Editrule1 = Named(PopupMenu1->addAction("Edit task..."), "Editrule1");
  PopupMenu1->setDefaultAction(Editrule1);
  Deleterule1 = Named(PopupMenu1->addAction("Delete task..."), "Deleterule1");
  PopupMenu1->addSeparator();
  Moveup1 = Named(PopupMenu1->addAction("Move up"), "Moveup1");
  Movedown1 = Named(PopupMenu1->addAction("Move down"), "Movedown1");
  PopupMenu1->addSeparator();
  Active1 = Named(PopupMenu1->addAction("Active"), "Active1");
  Active1->setCheckable(true);

  Button1 = MakeButton(this, "Button1", "Save");
  Button2 = MakeButton(this, "Button2", "Cancel");
}

void TAddEdit::ConnectHandlers() {
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    const int page = PageForNode(item->data(0, kNodeRole).toInt(), ProtocolComboBox->currentIndex());
    PageControl3->setCurrentIndex(page);
    if (page == 4 && FIsNewProfile) DeriveLogFileName();
  });
  connect(TreeView1, &QTreeWidget::itemCollapsed, TreeView1, [this](QTreeWidgetItem* item) {
    TreeView1->expandItem(item);  // nodes never collapse
  });
  connect(PageControl3, &QStackedWidget::currentChanged, this, [this](int page) {
    // Page entry: focus to its first box.
    QWidget* target = nullptr;
    switch (page) {
      case 0: target = Edit1; break;
      case 1: target = ProxyComboBox; break;
      case 2: target = SSLAuthComboBox; break;
      case 3: target = ComboBox6; break;
      case 6: target = CheckBox9->isEnabled() ? static_cast<QWidget*>(CheckBox9) : CheckBox7; break;
      case 7: target = CheckBox10; break;
      default: break;
    }
    if (target && isVisible() && !TreeView1->hasFocus()) target->setFocus();
  });

  // Dependent controls.
  auto enableWith = [this](QCheckBox* box, QList<QWidget*> targets) {
    auto apply = [box, targets] {
      for (QWidget* w : targets) w->setEnabled(box->isChecked());
    };
    connect(box, &QCheckBox::toggled, this, apply);
    apply();
  };
  auto labelFor = [this](QWidget* buddy) -> QWidget* {
    for (QLabel* label : findChildren<QLabel*>())
      if (label->buddy() == buddy) return label;
    return buddy;
  };
  enableWith(CheckBox1, {Edit9, Edit10, labelFor(Edit9), labelFor(Edit10)});
  enableWith(CheckBox4, {Edit18, Edit19, labelFor(Edit18), labelFor(Edit19)});
  enableWith(CheckBox5, {Edit14, Edit15, labelFor(Edit14), labelFor(Edit15)});
  enableWith(CheckBox23, {Edit40, Edit41, labelFor(Edit40), labelFor(Edit41)});
  enableWith(CheckBox24, {Edit44, Edit45, labelFor(Edit44), labelFor(Edit45)});
  enableWith(CheckBox25, {Edit46});
  enableWith(CheckBox41, {Edit59});
  enableWith(CheckBox9, {Edit32, Edit33, labelFor(Edit33), Button6, CheckBox14});
  enableWith(CheckBox7, {Edit29, Edit30, labelFor(Edit30), Button8, CheckBox6});
  enableWith(CheckBox11, {CheckBox12});
  enableWith(CheckBox28, {CheckBox29});
  enableWith(CheckBox30, {Button10, labelFor(Edit49), Edit49, labelFor(Edit50), Edit50, labelFor(SynEdit6),
                          findChild<QWidget*>("Label78"), labelFor(Edit51), Edit51, Button11});
  for (auto [box, script] :
       {std::pair{CheckBox10, SynEdit1}, std::pair{CheckBox11, SynEdit2}, std::pair{CheckBox27, SynEdit4},
        std::pair{CheckBox28, SynEdit5}, std::pair{CheckBox30, SynEdit6}}) {
    auto apply = [box, script] { SetScriptBoxEnabled(script, box->isChecked()); };
    connect(box, &QCheckBox::toggled, this, apply);
    apply();
  }
  connect(CheckBox46, &QCheckBox::toggled, this, [this](bool on) {
    if (on) CheckBox47->setChecked(false);
  });
  connect(CheckBox47, &QCheckBox::toggled, this, [this](bool on) {
    if (on) CheckBox46->setChecked(false);
  });
  auto keyFile = [this] {
    const bool has = !Edit47->text().isEmpty();
    Label74->setEnabled(has);
    Edit48->setEnabled(has);
  };
  connect(Edit47, &QLineEdit::textChanged, this, keyFile);
  keyFile();
  auto proxyKind = [this] {
    const int kind = ProxyComboBox->currentIndex();
    Panel5->setVisible(kind >= 1 && kind <= 3);
    if (kind >= 1 && kind <= 3) proxyPanels->setCurrentIndex(kind - 1);
  };
  connect(ProxyComboBox, &QComboBox::currentIndexChanged, this, proxyKind);
  ProxyComboBox->setCurrentIndex(0);
  proxyKind();
  auto certKind = [this] {
    const int kind = SSLAuthComboBox->currentIndex();
    PanelCERT->setVisible(kind == 1 || kind == 2);
    if (kind == 1 || kind == 2) certPanels->setCurrentIndex(kind - 1);
  };
  connect(SSLAuthComboBox, &QComboBox::currentIndexChanged, this, certKind);
  SSLAuthComboBox->setCurrentIndex(0);
  certKind();
  auto sftpProxy = [this] {
    const int kind = ComboBox9->currentIndex();
    PageControl5->setVisible(kind >= 0);
    if (kind >= 0) PageControl5->setCurrentIndex(kind);
  };
  connect(ComboBox9, &QComboBox::currentIndexChanged, this, sftpProxy);
  ComboBox9->setCurrentIndex(0);
  sftpProxy();
  auto listCommand = [this] { Edit31->setEnabled(ComboBox6->currentIndex() == 3); };
  connect(ComboBox6, &QComboBox::currentIndexChanged, this, listCommand);
  ComboBox6->setCurrentIndex(0);
  listCommand();
  auto filterKind = [this] {
    if (ComboBox8->currentIndex() < 0) ComboBox8->setCurrentIndex(0);
    Edit35->setEnabled(ComboBox8->currentIndex() != 0);
  };
  connect(ComboBox8, &QComboBox::currentIndexChanged, this, filterKind);
  filterKind();
  auto repeat = [this] {
    const bool on = CheckBox20->isChecked();
    DateTimePicker3->setEnabled(on || ComboBox7->currentIndex() != 2);
    if (!on) CheckBox21->setChecked(false);
    CheckBox21->setVisible(on);
    Label26->setVisible(on);
    DateTimePicker2->setVisible(on);
    DateTimePicker2->setEnabled(on && CheckBox21->isChecked());
  };
  connect(CheckBox20, &QCheckBox::toggled, this, repeat);
  connect(CheckBox21, &QCheckBox::toggled, this,
          [this] { DateTimePicker2->setEnabled(CheckBox20->isChecked() && CheckBox21->isChecked()); });
  connect(ComboBox7, &QComboBox::currentIndexChanged, this, [this] { ComboBox7Change(); });
  ComboBox7Change();
  connect(ProtocolComboBox, &QComboBox::currentIndexChanged, this, [this] { ProtocolComboBoxChange(); });
  ProtocolComboBox->setCurrentIndex(0);

  // File pickers.
  const QString exeFilter = QStringLiteral("Executable file|*.exe;*.bat|Any file (*.*)|*.*");
  connect(Button3, &QPushButton::clicked, this,
          [this] { PickFile(Edit23, "Certificate Files (*.crt)|*.crt|Any file (*.*)|*.*", "crt"); });
  connect(Button4, &QPushButton::clicked, this,
          [this] { PickFile(Edit24, "Private Key Files (*.key)|*.key|Any file (*.*)|*.*", "key"); });
  connect(Button5, &QPushButton::clicked, this,
          [this] { PickFile(Edit22, "PKCS 12 Files (*.p12)|*.p12|Any file (*.*)|*.*", "p12"); });
  connect(Button9, &QPushButton::clicked, this, [this] { PickFile(Edit47, {}, {}); });
  connect(Button13, &QPushButton::clicked, this,
          [this] { PickFile(Edit58, "Key map files (*.kbd)|*.kbd|Any file (*)|*", "kbd"); });
  // Program pickers list any file: programs on this system have no fixed extension.
  connect(Button6, &QPushButton::clicked, this, [this] { PickFile(Edit32, "Any file (*)|*", {}); });
  connect(Button8, &QPushButton::clicked, this, [this] { PickFile(Edit29, "Any file (*)|*", {}); });
  connect(Button11, &QPushButton::clicked, this, [this] { PickFile(Edit51, {}, {}); });
  connect(Button7, &QPushButton::clicked, this, [this] {
    QString folder;
    if (ExecuteFolderDialog(this, QString(), folder)) Edit34->setText(folder);
  });
  connect(Button12, &QPushButton::clicked, this, [this] {
    QFont font(Label90->text(), Label91->text().toInt());
    if (!ExecuteFontDialog(this, font)) return;
    Label90->setText(font.family());
    Label91->setText(QString::number(font.pointSize()));
  });
  connect(Button10, &QPushButton::clicked, this, [this] {
    if (hooks.openSmtpOptions) hooks.openSmtpOptions(this);
  });

  // Rule commands.
  connect(ToolButton1, &QAction::triggered, this, &TAddEdit::ToolButton1Click);
  connect(ToolButton2, &QAction::triggered, this, &TAddEdit::ToolButton2Click);
  connect(ToolButton3, &QAction::triggered, this, &TAddEdit::ToolButton3Click);
  connect(ToolButton5, &QAction::triggered, this, [this] {
    if (auto* row = static_cast<RuleRow*>(ListView1->currentItem()); row && row->isSelected()) MoveRule(row, 0);
  });
  connect(ToolButton6, &QAction::triggered, this, [this] {
    if (auto* row = static_cast<RuleRow*>(ListView1->currentItem()); row && row->isSelected()) MoveRule(row, 1);
  });
  connect(ToolButton8, &QAction::triggered, this, &TAddEdit::ToolButton8Click);
  connect(ToolButton9, &QAction::triggered, this, &TAddEdit::ToolButton9Click);
  connect(ToolButton10, &QAction::triggered, this, &TAddEdit::ExplorerButton);
  connect(ToolButton12, &QAction::triggered, this, &TAddEdit::TerminalButton);
  connect(AddRule1, &QAction::triggered, ToolButton1, &QAction::trigger);
  connect(Editrule1, &QAction::triggered, ToolButton2, &QAction::trigger);
  connect(Deleterule1, &QAction::triggered, ToolButton3, &QAction::trigger);
  connect(Moveup1, &QAction::triggered, ToolButton5, &QAction::trigger);
  connect(Movedown1, &QAction::triggered, ToolButton6, &QAction::trigger);
  connect(Active1, &QAction::triggered, this, [this](bool checked) {
    if (auto* row = ListView1->currentItem(); row && row->isSelected())
      row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  });
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* row = ListView1->currentItem();
    Active1->setChecked(row && row->isSelected() && row->checkState(0) == Qt::Checked);
    PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at));
  });
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TAddEdit::UpdateMoveCommands);
  connect(Button1, &QPushButton::clicked, this, &TAddEdit::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TAddEdit::reject);

  // Keys the window handles before its controls.
  auto shortcut = [this](const QKeySequence& keys, auto handler) {
    auto* s = new QShortcut(keys, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, handler);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { reject(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { ToolButton1Click(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ToolButton2Click(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { ToolButton3Click(); });
  shortcut(QKeySequence(Qt::Key_F1), [] { desktop::OpenHelpPage("ftp-connection-settings.html"); });
  // Esc cancels with any modifiers (plain Esc as in every dialog, in a script box too: see
  // MakeScriptBox); the rule keys work whatever Shift and Alt do.
  for (const Qt::KeyboardModifiers extra :
       {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::AltModifier),
        Qt::ShiftModifier | Qt::AltModifier}) {
    if (extra != Qt::NoModifier) shortcut(QKeySequence(QKeyCombination(extra, Qt::Key_Escape)), [this] { reject(); });
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_Escape)), [this] { reject(); });
    if (extra == Qt::NoModifier) continue;
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_N)), [this] { ToolButton1Click(); });
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_E)), [this] { ToolButton2Click(); });
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_D)), [this] { ToolButton3Click(); });
  }

  UpdateRuleCommands();
  UpdateMoveCommands();
}

void TAddEdit::PickFile(QLineEdit* box, const QString& filter, const QString& extension) {
  QString file;
  if (ExecuteFileDialog(this, extension, filter, QString(), "Open file...", file, true, false, true))
    box->setText(file);
}

void TAddEdit::ComboBox7Change() {
  if (ComboBox7->currentIndex() < 0) ComboBox7->setCurrentIndex(0);
  const int kind = ComboBox7->currentIndex();
  PageControl4->setCurrentIndex(kind);
  // The start and interval pickers are shared by the sub-pages; they move to the one shown.
  auto place = [](QWidget* sheet, QWidget* picker, int row, int column) {
    auto* grid = static_cast<QGridLayout*>(sheet->layout());
    grid->addWidget(picker, row, column);
    picker->show();
  };
  QWidget* repetitive = PageControl4->widget(0);
  QWidget* once = PageControl4->widget(1);
  QWidget* daily = PageControl4->widget(2);
  if (kind == profiles::skDaily) {
    place(daily, DateTimePicker1, 0, 2);
    place(daily, DateTimePicker3, 1, 2);
    const bool on = CheckBox20->isChecked();
    DateTimePicker3->setEnabled(on);
    CheckBox21->setVisible(on);
    Label26->setVisible(on);
    DateTimePicker2->setVisible(on);
    DateTimePicker2->setEnabled(on && CheckBox21->isChecked());
  } else if (kind == profiles::skRepetitive) {
    place(repetitive, DateTimePicker3, 0, 1);
    DateTimePicker3->setEnabled(true);
  } else if (kind == profiles::skOnceADay) {
    place(once, DateTimePicker1, 0, 1);
    DateTimePicker1->setEnabled(true);
  }
}

void TAddEdit::ProtocolComboBoxChange() {
  const int p = ProtocolComboBox->currentIndex();
  const QString port = Edit2->text();
  if (FIsNewProfile && (port == "21" || port == "22" || port == "990"))
    Edit2->setText(QString::number(profiles::DefaultPort(p < 0 ? 0 : p)));
  if (p < 0) return;
  const bool sftp = profiles::IsSftp(p);
  if (sftp != scriptsOnShellPage_) {
    // The profile has one set of server scripts: the page now shown takes what the other held.
    QCheckBox* fromChecks[3] = {CheckBox10, CheckBox11, CheckBox12};
    QCheckBox* toChecks[3] = {CheckBox27, CheckBox28, CheckBox29};
    QsciScintilla* fromBoxes[2] = {SynEdit1, SynEdit2};
    QsciScintilla* toBoxes[2] = {SynEdit4, SynEdit5};
    if (!sftp) {
      std::swap(fromChecks, toChecks);
      std::swap(fromBoxes, toBoxes);
    }
    for (int i = 0; i < 3; ++i) toChecks[i]->setChecked(fromChecks[i]->isChecked());
    for (int i = 0; i < 2; ++i) toBoxes[i]->setText(fromBoxes[i]->text());
    scriptsOnShellPage_ = sftp;
  }
  RetitleTree();
  CheckBox3->setVisible(!sftp);
  ToolButton12->setVisible(sftp);
}

void TAddEdit::RetitleTree() {
  const int p = ProtocolComboBox->currentIndex();
  auto title = [this](int page) { return headerPanels[page]->text().trimmed(); };
  auto node = [this](int index) -> QTreeWidgetItem* {
    QTreeWidgetItemIterator it(TreeView1);
    for (; *it; ++it)
      if ((*it)->data(0, kNodeRole).toInt() == index) return *it;
    return nullptr;
  };
  node(0)->setText(0, title(0));
  node(1)->setText(0, title(1));
  if (p >= 0) {
    const bool sftp = profiles::IsSftp(p);
    node(2)->setText(0, title(sftp ? 9 : 2));
    node(3)->setText(0, title(sftp ? 10 : 3));
    node(8)->setText(0, title(sftp ? 11 : 7));
  }
  node(4)->setText(0, title(4));
  node(5)->setText(0, title(5));
  node(6)->setText(0, FActionsNodeTitle.trimmed());
  node(7)->setText(0, title(6));
  node(9)->setText(0, title(12));
}

void TAddEdit::ShowNode(int node) {
  QTreeWidgetItemIterator it(TreeView1);
  for (; *it; ++it) {
    if ((*it)->data(0, kNodeRole).toInt() == node) {
      TreeView1->setCurrentItem(*it);
      break;
    }
  }
  PageControl3->setCurrentIndex(PageForNode(node, ProtocolComboBox->currentIndex()));
}

int TAddEdit::CurrentPage() const { return PageControl3->currentIndex(); }

void TAddEdit::DeriveLogFileName() { Edit11->setText(DerivedLogFileName(Edit11->text(), Edit1->text())); }

void TAddEdit::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!activatedOnce_) {
    FormShow();
    FormActivate();
    ShowTextStarts(this);
  }
}

void TAddEdit::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && activatedOnce_) FormActivate();
}

void TAddEdit::FormShow() {
  UpdateRuleCommands();
  Moveup1->setEnabled(false);
  Movedown1->setEnabled(false);
  ToolButton5->setEnabled(false);
  ToolButton6->setEnabled(false);
  for (QComboBox* c : {ComboBox1, ComboBox12, ComboBox13, ComboBox14})
    if (c->currentIndex() < 0) c->setCurrentIndex(0);
  ToolButton12->setVisible(true);
  ProtocolComboBoxChange();
  RetitleTree();
  TreeView1->expandAll();
  ShowNode(0);
  Edit1->setFocus();
  ToolButton10->setEnabled(static_cast<bool>(hooks.openExplorer));
  ToolButton12->setEnabled(static_cast<bool>(hooks.openTerminal));
  Button10->setEnabled(CheckBox30->isChecked());
}

void TAddEdit::FormActivate() {
  const bool first = !activatedOnce_;
  activatedOnce_ = true;
  if (first && FIsDemoProfile) {
    Edit1->setText(FDemoHost);
    CheckBox3->setChecked(true);
    auto rule = std::make_unique<profiles::CustomFtpRule>();
    rule->rule_number = ListView1->topLevelItemCount() + 1;
    rule->ftp_server_files = FDemoRemotePath.toStdString();
    rule->local_host_files = (FDesktopDir + "*").toStdString();
    rule->rule_state = true;
    rule->rule_mode = profiles::rmDownload;
    rule->use_temp_destination_file = true;
    rule->wait_before_run = 10;
    rule->chmod_value = -1;
    rule->to_lower = true;
    rule->sync_subfolder_level = 1;
    // The demonstration runs no program and no server command.
    AppendRuleRow(std::move(rule), ListView1->topLevelItemCount() + 1);
    UpdateRuleCommands();
    TaskMessageBox(this, kProductTitle, FDemoNoteLine1 + "\n" + FDemoNoteLine2, FDemoNoteTitle,
                   MB_ICONINFORMATION | MB_TASKMODAL);
  }
  if (FInitialFingerprint.isEmpty()) FInitialFingerprint = ComputeFingerprint();
}

QList<RuleRow*> TAddEdit::RuleRows() const {
  QList<RuleRow*> rows;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) rows << static_cast<RuleRow*>(ListView1->topLevelItem(i));
  return rows;
}

void TAddEdit::SetRuleRowTexts(RuleRow* row) {
  const profiles::CustomFtpRule* r = row->rule.get();
  QString action, source, destination;
  if (r) {
    const QString remote = QString::fromStdString(r->ftp_server_files);
    const QString local = QString::fromStdString(r->local_host_files);
    switch (r->rule_mode) {
      case profiles::rmDownload:
        action = "Download";
        source = remote;
        destination = local;
        break;
      case profiles::rmUpload:
        action = "Upload";
        source = local;
        destination = remote;
        break;
      case profiles::rmSynchronize:
        action = "Synchronize";
        source = local;
        destination = remote;
        break;
      default: break;
    }
  }
  row->setText(1, action);
  row->setText(2, source);
  row->setText(3, destination);
  const QStyle* s = QApplication::style();
  const bool download = action == "Download";
  const QIcon remoteIcon = s->standardIcon(QStyle::SP_DriveNetIcon);
  const QIcon localIcon = s->standardIcon(QStyle::SP_DirIcon);
  row->setIcon(1, action.isEmpty() ? QIcon() : s->standardIcon(download ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
  row->setIcon(2, action.isEmpty() ? QIcon() : (download ? remoteIcon : localIcon));
  row->setIcon(3, action.isEmpty() ? QIcon() : (download ? localIcon : remoteIcon));
}

RuleRow* TAddEdit::AppendRuleRow(std::unique_ptr<profiles::CustomFtpRule> rule, int number) {
  auto* row = new RuleRow;
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  row->setText(0, QStringLiteral("Task #%1").arg(number));
  row->setCheckState(0, rule && rule->rule_state ? Qt::Checked : Qt::Unchecked);
  row->rule = std::move(rule);
  ListView1->addTopLevelItem(row);
  SetRuleRowTexts(row);
  return row;
}

void TAddEdit::UpdateRuleCommands() {
  const bool rows = ListView1->topLevelItemCount() > 0;
  for (QAction* a : {ToolButton2, ToolButton3, ToolButton8, ToolButton9, Editrule1, Deleterule1, Active1})
    a->setEnabled(rows);
}

void TAddEdit::UpdateMoveCommands() {
  QTreeWidgetItem* row = ListView1->currentItem();
  const int count = ListView1->topLevelItemCount();
  bool up = false, down = false;
  if (row && row->isSelected() && count >= 2) {
    const int i = ListView1->indexOfTopLevelItem(row);
    up = i > 0;
    down = i < count - 1;
  }
  ToolButton5->setEnabled(up);
  Moveup1->setEnabled(up);
  ToolButton6->setEnabled(down);
  Movedown1->setEnabled(down);
}

void TAddEdit::RenumberRows() {
  const QList<RuleRow*> rows = RuleRows();
  for (int k = 0; k < rows.size(); ++k) rows[k]->setText(0, QStringLiteral("Task #%1").arg(k + 1));
}

void TAddEdit::ToolButton3Click() {
  if (ListView1->topLevelItemCount() == 0) return;
  if (TaskMessageBox(this, kProductTitle, FDeleteRuleQuestion, FDeleteRuleDetail,
                     MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
    return;
  QTreeWidgetItem* row = ListView1->currentItem();
  if (!row || !row->isSelected()) row = ListView1->topLevelItem(0);
  const int index = ListView1->indexOfTopLevelItem(row);
  delete ListView1->takeTopLevelItem(index);
  const int count = ListView1->topLevelItemCount();
  if (count > 0) {
    if (count < 2) {
      ListView1->clearSelection();
      ListView1->setCurrentItem(nullptr);
    } else {
      ListView1->setCurrentItem(ListView1->topLevelItem(index > 0 ? index - 1 : 0));
    }
    RenumberRows();
    for (RuleRow* r : RuleRows()) SetRuleRowTexts(r);
  }
  UpdateRuleCommands();
  UpdateMoveCommands();
  ListView1->setFocus();
}

void TAddEdit::MoveRule(RuleRow* row, int direction) {
  const int i = ListView1->indexOfTopLevelItem(row);
  const int target = direction == 0 ? i - 1 : i + 1;
  if (i < 0 || target < 0 || target >= ListView1->topLevelItemCount()) return;
  const Qt::CheckState state = row->checkState(0);
  QTreeWidgetItem* item = ListView1->takeTopLevelItem(i);
  ListView1->insertTopLevelItem(target, item);
  item->setCheckState(0, state);
  RenumberRows();
  ListView1->setCurrentItem(item);
  item->setSelected(true);
  UpdateMoveCommands();
}

void TAddEdit::ToolButton8Click() {
  auto* row = static_cast<RuleRow*>(ListView1->currentItem());
  if (!row || !row->isSelected() || !row->rule) return;
  if (row->rule->rule_mode == profiles::rmUpload)
    row->rule->rule_mode = profiles::rmDownload;
  else if (row->rule->rule_mode == profiles::rmDownload)
    row->rule->rule_mode = profiles::rmUpload;
  SetRuleRowTexts(row);
}

void TAddEdit::ToolButton9Click() {
  auto* row = static_cast<RuleRow*>(ListView1->currentItem());
  if (!row || !row->isSelected() || !row->rule) return;
  auto copy = std::make_unique<profiles::CustomFtpRule>(*row->rule);
  RuleRow* clone = AppendRuleRow(std::move(copy), ListView1->topLevelItemCount() + 1);
  clone->setCheckState(0, Qt::Checked);
  ListView1->setCurrentItem(clone);
  clone->setSelected(true);
  UpdateRuleCommands();
}

void TAddEdit::ToolButton1Click() { OpenWizardForRow(nullptr); }

void TAddEdit::ToolButton2Click() {
  auto* row = static_cast<RuleRow*>(ListView1->currentItem());
  if (!row || !row->isSelected()) return;
  OpenWizardForRow(row);
}

void TAddEdit::OpenWizardForRow(RuleRow* row) {
  if (WizardForm) return;
  const bool sftp = profiles::IsSftp(ProtocolComboBox->currentIndex());
  auto* wizard = new TWizardForm(this);
  WizardForm = wizard;
  // Without the main window's list the wizard offers the bookmarks made while this editor is open.
  wizard->bookmarkSource =
      hooks.bookmarks ? hooks.bookmarks : std::function<QStringList()>([this] { return FBookmarks; });
  wizard->pickRemotePath = hooks.pickRemotePath;
  wizard->openSmtpOptions = hooks.openSmtpOptions;
  TranslateWizard(*wizard, FLanguageFile);
  if (row && row->rule)
    FillWizardFromRule(*wizard, *row->rule, sftp);
  else
    PrepareWizardForNewRule(*wizard, sftp);
  const bool adding = row == nullptr;
  connect(wizard, &QDialog::finished, this, [this, wizard, row, adding](int result) {
    // The wizard is modal over the editor, so the edited row is still there; check all the same.
    if (result == QDialog::Accepted && (adding || ListView1->indexOfTopLevelItem(row) >= 0)) {
      RuleRow* target = row;
      if (adding) {
        target = AppendRuleRow(nullptr, ListView1->topLevelItemCount() + 1);
        target->setCheckState(0, Qt::Checked);
      }
      const int number = ListView1->indexOfTopLevelItem(target) + 1;
      target->rule = std::make_unique<profiles::CustomFtpRule>(RuleFromWizard(*wizard, number));
      SetRuleRowTexts(target);
      UpdateRuleCommands();
      ToolButton1->setEnabled(true);
      ToolButton5->setEnabled(false);
      ToolButton6->setEnabled(false);
      Moveup1->setEnabled(false);
      Movedown1->setEnabled(false);
    }
    WizardForm = nullptr;
    wizard->deleteLater();
  });
  wizard->open();
}

bool TAddEdit::eventFilter(QObject* watched, QEvent* e) {
  if (watched == ListView1->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    if (ListView1->topLevelItemCount() > 0)
      ToolButton2Click();
    else
      ToolButton1Click();
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

bool TAddEdit::CheckHostAndUser() {
  if (Edit1->text().isEmpty()) {
    TaskMessageBox(this, kProductTitle, "Please specify server address!", "Error!", MB_ICONERROR | MB_TASKMODAL);
    ShowNode(0);
    Edit1->setFocus();
    return false;
  }
  if (Edit3->text().isEmpty()) {
    TaskMessageBox(this, kProductTitle, "Please specify User Name!", "Error!", MB_ICONERROR | MB_TASKMODAL);
    ShowNode(0);
    Edit3->setFocus();
    return false;
  }
  return true;
}

void TAddEdit::ExplorerButton() {
  if (!CheckHostAndUser() || !hooks.openExplorer) return;
  hooks.openExplorer(this);
}

void TAddEdit::TerminalButton() {
  if (!CheckHostAndUser() || !hooks.openTerminal) return;
  // An empty port box means the SSH port, for the profile handed over too.
  if (Edit2->text().trimmed().isEmpty()) Edit2->setText("22");
  TerminalRequest request;
  FillServerFromEditor(*this, request.profile, 0);
  std::string path;
  profiles::SplitUrl(Edit1->text().toStdString(), request.host, path);
  request.port = Edit2->text().toInt();
  // "Disable UTF8 output" off means the session speaks UTF-8.
  request.useUtf8 = !CheckBox15->isChecked();
  request.dataDir = FDataDir;
  request.caption = QStringLiteral("Quillbeck - ") + QString::fromStdString(request.host);
  hooks.openTerminal(this, request);
}

void TAddEdit::SetTerminalSize(int rows, int cols) {
  auto fits = [](int r, int c) { return r >= 10 && r <= 49 && c >= 80 && c <= 129; };
  // Profiles written by older versions hold the pair the other way round (80 and 24).
  if (!fits(rows, cols) && fits(cols, rows)) std::swap(rows, cols);
  Edit53->setValue(rows);
  Edit54->setValue(cols);
}

bool TAddEdit::CheckCrontab() {
  const QStringList lines = SynEdit3->text().split('\n');
  int entries = 0;
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    ++entries;
    if (!IsValidCrontabLine(line)) {
      ShowNode(5);
      SynEdit3->setFocus();
      TaskMessageBox(this, kProductTitle,
                     Text(checkTexts, addedit_text::kCrontabLine).arg(QString::number(i + 1), line), "Error!",
                     MB_ICONERROR | MB_TASKMODAL);
      return false;
    }
    // A value outside its field's range never comes round: the line would never run.
    struct Range {
      const CheckText& message;
      int low, high;
    };
    static const Range kRanges[5] = {{addedit_text::kCrontabMinute, 0, 59},
                                     {addedit_text::kCrontabHour, 0, 23},
                                     {addedit_text::kCrontabDay, 1, 31},
                                     {addedit_text::kCrontabMonth, 1, 12},
                                     {addedit_text::kCrontabWeekday, 0, 6}};
    const QStringList fields = line.split(' ');
    for (int f = 0; f < 5; ++f) {
      for (const QString& item : fields[f].split(',')) {
        for (const QString& number : item.section('/', 0, 0).split('-')) {
          bool ok = false;
          const int value = number.toInt(&ok);
          if (!ok || (value >= kRanges[f].low && value <= kRanges[f].high)) continue;
          ShowNode(5);
          SynEdit3->setFocus();
          TaskMessageBox(this, kProductTitle,
                         Text(checkTexts, kRanges[f].message).arg(QString::number(i + 1), QString::number(value)),
                         "Error!", MB_ICONERROR | MB_TASKMODAL);
          return false;
        }
      }
    }
  }
  if (entries == 0) {
    ShowNode(5);
    SynEdit3->setFocus();
    TaskMessageBox(this, kProductTitle, "Please specify crontab entries!", "Error!", MB_ICONERROR | MB_TASKMODAL);
    return false;
  }
  return true;
}

bool TAddEdit::CheckBeforeSave() {
  // A port in use takes 1 to 65535 (an empty SOCKS port of FTP means 1080).
  auto refusedPort = [this](QLineEdit* box, int node, const CheckText& message) {
    bool ok = false;
    const int port = box->text().toInt(&ok);
    if (ok && port >= 1 && port <= 65535) return false;
    if (box == Edit6 && box->text().isEmpty()) return false;
    ShowNode(node);
    box->setFocus();
    TaskMessageBox(this, kProductTitle, Text(checkTexts, message), "Error!", MB_ICONERROR | MB_TASKMODAL);
    return true;
  };
  if (Edit1->text().isEmpty()) {
    ShowNode(0);
    Edit1->setFocus();
    return false;
  }
  if (refusedPort(Edit2, 0, addedit_text::kPort)) return false;
  const int kind = ComboBox7->currentIndex();
  if (kind == profiles::skWatchFolder && Edit34->text().isEmpty()) {
    ShowNode(5);
    Edit34->setFocus();
    TaskMessageBox(this, kProductTitle, "Please specify watched folder path!", "Error!", MB_ICONERROR | MB_TASKMODAL);
    return false;
  }
  if (kind == profiles::skCrontab && !CheckCrontab()) return false;
  if (kind == profiles::skDaily) {
    const QCheckBox* days[7] = {Poned1, Vtor, Sred1, Chet1, Pytn1, Subo1, Vosk1};
    if (std::none_of(std::begin(days), std::end(days), [](const QCheckBox* day) { return day->isChecked(); })) {
      ShowNode(5);
      Poned1->setFocus();
      TaskMessageBox(this, kProductTitle, Text(checkTexts, addedit_text::kNoWeekday), "Error!",
                     MB_ICONERROR | MB_TASKMODAL);
      return false;
    }
  }
  const bool sftp = profiles::IsSftp(ProtocolComboBox->currentIndex());
  const int ftpProxy = sftp ? 0 : ProxyComboBox->currentIndex();
  const int sftpProxy = sftp ? ComboBox9->currentIndex() : 0;
  const std::tuple<QLineEdit*, const CheckText&, bool> proxyPorts[] = {
      {Edit8, addedit_text::kFtpProxyPort, ftpProxy == 1},    {Edit6, addedit_text::kSocksProxyPort, ftpProxy == 2},
      {Edit13, addedit_text::kHttpProxyPort, ftpProxy == 3},  {Edit39, addedit_text::kSocksProxyPort, sftpProxy == 1},
      {Edit43, addedit_text::kHttpProxyPort, sftpProxy == 2},
  };
  for (const auto& [box, message, used] : proxyPorts)
    if (used && refusedPort(box, 1, message)) return false;
  return CheckEditorEntries(*this);
}

void TAddEdit::Button1Click() {
  if (CheckBeforeSave()) accept();
}

void TAddEdit::reject() {
  FCurrentFingerprint = ComputeFingerprint();
  if (FCurrentFingerprint == FInitialFingerprint) {
    QDialog::reject();
    return;
  }
  const int answer = TaskMessageBox(this, kProductTitle, FSaveQuestion, FSaveQuestionDetail,
                                    MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3 | MB_TASKMODAL);
  if (answer == IDYES) {
    if (CheckBeforeSave()) accept();
  } else if (answer == IDNO) {
    QDialog::reject();
  }
}

QString TAddEdit::ComputeFingerprint() const {
  // Keyed by object name and sorted: showing a page raises it among its siblings, which reorders
  // the children but is no change.
  QList<std::pair<QString, QString>> keyed;
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->window() != this) continue;  // a wizard still open above the editor
    QString value;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) continue;  // counted by its box
      value = edit->text();
    } else if (auto* check = qobject_cast<QAbstractButton*>(w); check && check->isCheckable()) {
      value = check->isChecked() ? "1" : "0";
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      value = QString::number(combo->currentIndex());
    } else if (auto* time = qobject_cast<QTimeEdit*>(w)) {
      value = QString::number(time->time().msecsSinceStartOfDay() / 1000);
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
      value = QString::number(spin->value());
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      for (int i = 0; i < list->count(); ++i) value += list->item(i)->checkState() == Qt::Checked ? "1" : "0";
    } else if (auto* script = qobject_cast<QsciScintilla*>(w)) {
      value = script->text();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
      value = memo->toPlainText();
    } else {
      continue;
    }
    keyed.append({w->objectName(), value});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList values;
  for (const auto& [name, value] : keyed) values << name + QChar(0x1e) + value;
  values << Label90->text() << Label91->text() << FBookmarks.join('\n');
  QString fingerprint = Md5Hex(values.join(QChar(0x1f)));
  for (RuleRow* row : RuleRows()) {
    const bool checked = row->checkState(0) == Qt::Checked;
    fingerprint += Md5Hex(row->rule ? RuleFingerprintText(checked, *row->rule) : QString(checked ? "1" : "0"));
  }
  return fingerprint;
}

}  // namespace desktop::editor
