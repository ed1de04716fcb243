/*
 * Builds the modal terminal window and joins a screen widget to an SSH session running on its own
 * thread. A window is created, given its profile and then shown; the first show finishes the
 * screen's setup, measures the character grid and starts the connection, so the profile must be
 * applied before that. The window's own lines and the shell's output both end in the screen's
 * Write, while key bytes travel back to the session through one slot. Closing or destroying the
 * window stops the session and joins its thread.
 */
#include "desktop/terminal/XTermForm.h"

#include <QFileInfo>
#include <QFrame>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/FormTranslation.h"
#include "desktop/terminal/PromptForm.h"
#include "desktop/terminal/TerminalScreen.h"
#include "desktop/terminal/TerminalSession.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/SshProfileSettings.h"

namespace desktop {
namespace {

// Upper limits of the character grid: with cells 8 pixels wide, an area beyond 1040 pixels gains
// no more columns.
constexpr int kMaxRows = 50;
constexpr int kMaxColumns = 130;

}  // namespace

TXFormTerm::TXFormTerm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("XFormTerm"));
  setWindowTitle(QStringLiteral("Terminal"));
  setMinimumSize(648, 398);
  PanelClient = new QFrame(this);
  PanelClient->setObjectName(QStringLiteral("PanelClient"));
  PanelClient->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PanelClient->setMinimumSize(648, 398);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(PanelClient);
  EmulVT1 = new TTerminalScreen(PanelClient);
  auto* inner = new QVBoxLayout(PanelClient);
  inner->setContentsMargins(PanelClient->frameWidth(), PanelClient->frameWidth(), PanelClient->frameWidth(),
                            PanelClient->frameWidth());
  inner->addWidget(EmulVT1);
  // Starting values, replaced when ApplyProfile and FormShow bring in the profile's; caret 1 is
  // the block and selection 0 is by block.
  EmulVT1->SetBackRows(500);
  EmulVT1->SetCaretType(1);
  EmulVT1->SetSelectMode(0);
  EmulVT1->SetAutoWrap(true);
  EmulVT1->SetColors(QColor(192, 192, 192), Qt::black);
  resize(648, 398);

  Session = new TTerminalSession(this);
  Session->setObjectName(QStringLiteral("Session"));
  // Lines are emitted on the session's thread, and naming this window as receiver queues them to
  // the GUI thread, where the screen may be touched.
  connect(Session, &TTerminalSession::Line, this, [this](const QString& text) { Log(text); });
  connect(Session, &TTerminalSession::ErrorLine, this, &TXFormTerm::ErrorLog);
  connect(Session, &TTerminalSession::Output, EmulVT1, &TTerminalScreen::Write);
  connect(Session, &TTerminalSession::ConnectedChanged, this, &TXFormTerm::ConnStateChanged);
  // Both kinds of key go to the shell as they are; before the shell opens they reach nobody.
  connect(EmulVT1, &TTerminalScreen::KeyPress, this, &TXFormTerm::EmulVTKeyPress);
  connect(EmulVT1, &TTerminalScreen::KeyBuffer, this, &TXFormTerm::EmulVTKeyPress);
}

// Joins the thread while this window's members still exist; the session, a child object, is
// deleted only later by the base class.
TXFormTerm::~TXFormTerm() { Session->Stop(); }

// Stop blocks until the thread has ended. The destructor calls it again, which then returns at
// once because no thread is left to join.
void TXFormTerm::done(int result) {
  Session->Stop();  // the session ends with the window, without further lines
  QDialog::done(result);
}

// Some options go straight to the screen; the font, colours, key map, wrapping and encoding are
// only stored here and take effect in FormShow.
void TXFormTerm::ApplyProfile(const profiles::CustomFtpServer& p, const QString& dataFolder) {
  SshSettings = SshSettingsFromProfile(p);
  // UTF-8 unless the profile switches it off.
  UseUTF8 = !p.disable_utf8;
  FPrivateKeyFile = Q(p.sftp_privat_key_file);
  FPrivatKeyPassphrase = Q(p.sftp_privat_key_passphrase);
  // Only the low byte chooses the agent, so 258 (0x102) counts as 2. The session then loads no key
  // file.
  UseAgent = (p.sftp_ssh_auth_order & 0xff) == 2;
  const profiles::CustomTerminalSettings& t = p.terminal;
  FTerminalType = Q(t.TerminalType);
  FAutoWrap = t.AutoWrap;
  EmulVT1->SetBackRows(t.BackRows);
  EmulVT1->SetScrollBarShown(!t.NoScrollBar);
  EmulVT1->SetSelectMode(t.SelectMode);
  EmulVT1->SetCaretType(t.CaretType);
  EmulVT1->SetLocalEcho(t.LocalEcho);
  EmulVT1->SetAutoLF(t.AutoLF);
  EmulVT1->SetAutoCR(t.AutoCR);
  EmulVT1->SetMonoChrome(t.MonoChrome);
  FBackColor = t.BackColor;
  FFontName = Q(t.FontName);
  FFontSize = t.FontSize;
  FFontHeight = t.FontHeight;
  FFuncKeysFile = Q(t.FuncKeysFile);
  AppDataDir = dataFolder;
}

QString TXFormTerm::Host() const { return Q(SshSettings.host); }

// Moves each channel by half its range, wrapping at 256, so it always differs by 128: 192 becomes
// 320 - 256 = 64, and 0 becomes 128.
QColor TXFormTerm::GetContrastingColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return QColor((rgb.red() + 128) % 256, (rgb.green() + 128) % 256, (rgb.blue() + 128) % 256);
}

// An index outside the table gives black.
QColor TXFormTerm::BackColorFor(int index) {
  static const QColor table[] = {
      {0, 0, 0},     {0, 0, 255},     {128, 128, 128}, {255, 0, 255}, {128, 128, 128}, {0, 128, 0},
      {0, 255, 0},   {192, 192, 192}, {128, 0, 0},     {0, 0, 128},   {0, 255, 255},   {128, 128, 0},
      {128, 0, 128}, {255, 0, 0},     {192, 192, 192}, {0, 128, 128}, {255, 255, 0},
  };
  if (index < 0 || index >= static_cast<int>(std::size(table))) return QColor(0, 0, 0);
  return table[index];
}

// The encoding must match the one the screen decodes with. In Latin-1 mode, characters outside
// that set are lost.
void TXFormTerm::Log(const QString& text, bool) {
  const QString line = text + QStringLiteral("\r\n");
  EmulVT1->Write(UseUTF8 ? line.toUtf8() : line.toLatin1());
}

void TXFormTerm::ErrorLog(const QString& text) {
  // White on red for this line; the screen's own colours stay as they were.
  Log(QStringLiteral("\x1b[0;37;41m") + text + QStringLiteral("\x1b[0m"));
}

void TXFormTerm::ConnStateChanged(bool connected) { Connected = connected; }

// Send also drops bytes when no shell is open; testing here as well keeps local echo from showing
// keys that went nowhere.
void TXFormTerm::EmulVTKeyPress(const QByteArray& bytes) {
  if (!Session->ShellOpen()) return;  // keys before the shell opens, or after it closed, reach nobody
  Session->Send(bytes);
  if (EmulVT1->LocalEcho()) EmulVT1->Write(bytes);
}

// A window can be shown more than once, for instance after being hidden; the flag keeps a later
// show from starting a second connection.
void TXFormTerm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TXFormTerm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

// Whole cells only: 640 by 390 pixels with cells of 8 by 16 give 80 columns and 24 rows. The lower
// bound of 1 keeps a tiny area from producing an empty grid.
void TXFormTerm::FormResize() {
  // Rows and columns from the real size of a character cell of the screen's font.
  QSize area = PanelClient->contentsRect().size();
  if (QScrollBar* bar = EmulVT1->findChild<QScrollBar*>(); bar && !bar->isHidden())
    area.rwidth() -= bar->sizeHint().width();
  const QSize cell = EmulVT1->CellSize();
  const int rows = std::clamp(area.height() / cell.height(), 1, kMaxRows);
  const int columns = std::clamp(area.width() / cell.width(), 1, kMaxColumns);
  // Most pixel changes leave the grid as it is, and then the server is not told.
  if (rows == EmulVT1->Rows() && columns == EmulVT1->Cols()) return;
  EmulVT1->SetSize(rows, columns);
  // The argument order is the reverse of SetSize. A size given before the shell opens is kept and
  // used in place of the setup's when it does.
  Session->Resize(columns, rows);
}

void TXFormTerm::FormShow() {
  const QString keyMapPath = KeyMapPath(AppDataDir, FFuncKeysFile);
  if (!keyMapPath.isEmpty() && QFileInfo(keyMapPath).isFile() &&
      KeyMap.Load(keyMapPath) == TerminalKeyMap::LoadResult::Loaded) {
    // The screen keeps only this address, so the map must stay in place while keys are handled.
    EmulVT1->SetKeyMap(&KeyMap);
    Log(QStringLiteral("Load FuncKey file.."));
  } else {
    Log(QStringLiteral("No FuncKey file found! "));
  }
  // Must precede the line naming the host, which may hold non-ASCII text; the lines logged above
  // are plain ASCII.
  EmulVT1->SetUtf8(UseUTF8);
  EmulVT1->SetAutoWrap(FAutoWrap);
  QFont font(FFontName);
  if (FFontSize > 0) font.setPointSize(FFontSize);
  // The height, set last, decides: negative is the character height in pixels.
  if (FFontHeight != 0) font.setPixelSize(std::abs(FFontHeight));
  EmulVT1->SetTerminalFont(font);
  const QColor background = BackColorFor(FBackColor);
  // Black keeps the default foreground instead of the computed mid-grey. Dark red (128, 0, 0) gets
  // (0, 128, 128).
  EmulVT1->SetColors(background == QColor(0, 0, 0) ? EmulVT1->DefaultForeground() : GetContrastingColor(background),
                     background);
  // The new font may have changed the cell size without any resize event, and the setup below
  // reads the resulting rows and columns.
  FormResize();

  TerminalSessionSetup setup;
  setup.ssh = SshSettings;
  setup.ssh.timeout_seconds = 30;
  // No separator is inserted, so the data folder must already end with one.
  setup.ssh.known_hosts_file = (AppDataDir + QStringLiteral("tkstorage.dat")).toStdString();
  setup.private_key_file = FPrivateKeyFile.toStdString();
  setup.private_key_passphrase = FPrivatKeyPassphrase.toStdString();
  setup.use_agent = UseAgent;
  setup.terminal_type = FTerminalType.toStdString();
  setup.utf8 = UseUTF8;
  setup.columns = EmulVT1->Cols();
  setup.rows = EmulVT1->Rows();
  TTerminalSession::PromptHandler prompt;
  auto& order = setup.ssh.auth_order;
  // A password of blanks alone counts as none. Just one of the two methods is removed in either
  // case, and the rest keep their order.
  if (Q(setup.ssh.password).trimmed().isEmpty()) {
    // No password: the server's questions go to the user; an empty password is not offered.
    prompt = [](const QString& request, bool echo, QString& answer) {
      return TfrmPrompt::Prompt(request, echo, answer);
    };
    order.erase(std::remove(order.begin(), order.end(), net::SshAuthMethod::Password), order.end());
  } else {
    // The prompt stays empty here, so the session installs no handler for the server's questions.
    order.erase(std::remove(order.begin(), order.end(), net::SshAuthMethod::KeyboardInteractive), order.end());
  }
  Log(QStringLiteral("Connecting to ") + Q(SshSettings.host) + QStringLiteral(" ..."));
  // On a bad host or port the session is never started, and the window stays open showing the
  // error.
  if (SshSettings.host.empty() || SshSettings.port <= 0 || SshSettings.port > 65535) {
    Log(QStringLiteral("[Error] Unable to open socket!"));
    return;
  }
  Session->Start(std::move(setup), std::move(prompt));
}

// Returns null for a profile that is not SFTP. Nothing connects yet; the title is set after
// ApplyProfile because Host reads the stored settings.
std::unique_ptr<TXFormTerm> CreateTerminalWindow(QWidget* parent, const profiles::CustomFtpServer& profile,
                                                 const TerminalContext& context) {
  if (!profiles::IsSftp(profile.protocol_type)) return nullptr;
  auto window = std::make_unique<TXFormTerm>(parent);
  // The terminal has no translation table: the form element is looked up and nothing applied.
  if (!context.languageFile.isEmpty())
    TranslateForm(window.get(), context.languageFile, QStringLiteral("xtermform"), {});
  window->ApplyProfile(profile, context.dataFolder);
  window->setWindowTitle(context.mainCaption + QStringLiteral(" - ") + window->Host());
  return window;
}

// Blocks until the window closes. The placement is used when valid and always receives the final
// geometry, ready for the next call.
bool OpenTerminal(QWidget* parent, const profiles::CustomFtpServer& profile, const TerminalContext& context,
                  std::optional<QRect>& placement) {
  std::unique_ptr<TXFormTerm> window = CreateTerminalWindow(parent, profile, context);
  if (!window) return false;
  if (placement && placement->isValid()) window->setGeometry(*placement);
  window->exec();
  placement = window->geometry();
  return true;
}

}  // namespace desktop
