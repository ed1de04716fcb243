// The terminal window against a real sshd on loopback, through the real window: what the user
// sees is read back from the screen's cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "desktop/terminal/PromptForm.h"
#include "desktop/terminal/TerminalScreen.h"
#include "desktop/terminal/TerminalSession.h"
#include "desktop/terminal/XTermForm.h"
#include "engine/profiles/CustomFtpServer.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ProxyServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/SshServerSuite.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

using namespace desktop;
using desktop::testing::Child;

namespace {

constexpr int kWaitMs = testsupport::kEventWaitMs;  // a bound for a hang, not a measured time

QString Q(const std::string& text) { return QString::fromStdString(text); }

TTerminalScreen* Screen(const QWidget* window) { return Child<TTerminalScreen>(window, "EmulVT1"); }

// Everything the screen holds: the scroll-back, then the screen's rows.
QString AllText(const TTerminalScreen* screen) {
  QStringList lines;
  for (int i = 0; i < screen->ScrollbackRows(); ++i) lines << screen->ScrollbackRowText(i);
  lines << screen->ScreenText();
  return lines.join(u'\n');
}

bool Shows(const TTerminalScreen* screen, const QString& text) {
  return QTest::qWaitFor([&] { return AllText(screen).contains(text); }, kWaitMs);
}

// A line of the screen that is exactly `text` (the echo of the typed command is not).
bool ShowsLine(const TTerminalScreen* screen, const QString& text) {
  return QTest::qWaitFor([&] { return AllText(screen).split(u'\n').contains(text); }, kWaitMs);
}

// Types any character, also those QTest has no key for, then Enter.
void TypeAny(TTerminalScreen* screen, const QString& command) {
  for (const QChar c : command) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(screen, &press);
  }
  QTest::keyClick(screen, Qt::Key_Return);
}

void Type(TTerminalScreen* screen, const QString& command) {
  QTest::keyClicks(screen, command);
  QTest::keyClick(screen, Qt::Key_Return);
}

class XTermFormTest : public testsupport::SshServerSuite {
 protected:
  void SetUp() override {
    const std::string_view keyMap = quil_builtin::Find("xterm.kbd");
    std::ofstream(data_ / "xterm.kbd", std::ios::binary)
        .write(keyMap.data(), static_cast<std::streamsize>(keyMap.size()));
    TrustServer();
    profile_.protocol_type = 3;
    profile_.server_ip = "sftp://someone@127.0.0.1:2222/some/folder";
    profile_.server_port = server_->port();
    profile_.server_user_name = server_->user();
    profile_.server_user_password = server_->password();
  }
  void TearDown() override { window_.reset(); }

  void TrustServer() {
    std::filesystem::copy_file(server_->knownHosts(), TrustedKeys(), std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::path TrustedKeys() const { return data_ / "tkstorage.dat"; }

  TerminalContext Context() const {
    return {QString::fromStdString(data_.path().string()) + u'/', QStringLiteral("Quillbeck"),
            QString::fromStdString((data_ / "English.lng").string())};
  }

  // Opens the window and waits for the shell.
  TTerminalScreen* Open(bool waitForShell = true) {
    window_ = CreateTerminalWindow(nullptr, profile_, Context());
    EXPECT_NE(window_, nullptr);
    window_->show();
    if (waitForShell) {
      EXPECT_TRUE(Shows(Screen(window_.get()), "Shell connection opened"))
          << AllText(Screen(window_.get())).toStdString();
      // The shell is ready once it has run something typed.
      Type(Screen(window_.get()), "echo READY$((2+3))");
      EXPECT_TRUE(ShowsLine(Screen(window_.get()), "READY5")) << AllText(Screen(window_.get())).toStdString();
    }
    return Screen(window_.get());
  }

  testsupport::TempDir data_{"quilterm"};
  profiles::CustomFtpServer profile_;
  std::unique_ptr<TXFormTerm> window_;
};

// A trusted server: the window's lines in order, the caption, and a command's computed result.
TEST_F(XTermFormTest, TrustedServerRunsCommands) {
  TTerminalScreen* screen = Open();
  EXPECT_EQ(window_->windowTitle(), "Quillbeck - 127.0.0.1");
  const QString text = AllText(screen);
  const QStringList expected = {
      "Load FuncKey file..",           "Connecting to 127.0.0.1 ...",
      "Socket connection established", "Loading trusted public keys from " + Q(TrustedKeys().string()),
      "Authentication succeeded",      "SSH connection opened",
      "Shell connection opened"};
  qsizetype at = 0;
  for (const QString& line : expected) {
    const qsizetype found = text.indexOf(line, at);
    EXPECT_GE(found, 0) << line.toStdString() << "\n" << text.toStdString();
    if (found >= 0) at = found + line.size();
  }
  Type(screen, "echo MARK$((6*7))");
  EXPECT_TRUE(ShowsLine(screen, "MARK42")) << AllText(screen).toStdString();
  EXPECT_FALSE(AllText(screen).contains(Q(server_->password())));
  EXPECT_TRUE(window_->IsConnected());

  // The shell's end is written, and the window stays open with everything it showed.
  Type(screen, "exit");
  EXPECT_TRUE(Shows(screen, "Shell connection closed")) << AllText(screen).toStdString();
  EXPECT_TRUE(Shows(screen, "Socket connection closed"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->IsConnected(); }, kWaitMs));
  EXPECT_TRUE(window_->isVisible());
}

// Rows and columns follow the window's size from the font's cell size, and every change reaches
// the shell (stty size), up to 50 rows and 130 columns.
TEST_F(XTermFormTest, ResizeReachesTheShell) {
  TTerminalScreen* screen = Open();
  const QSize cell = screen->CellSize();
  for (const QSize size : {QSize(900, 500), QSize(700, 420), QSize(3000, 2000)}) {
    window_->resize(size);
    QApplication::processEvents();
    QSize area = Child<QFrame>(window_.get(), "PanelClient")->contentsRect().size();
    area.rwidth() -= screen->findChild<QScrollBar*>()->sizeHint().width();
    const int rows = std::min(50, area.height() / cell.height());
    const int cols = std::min(130, area.width() / cell.width());
    EXPECT_EQ(screen->Rows(), rows);
    EXPECT_EQ(screen->Cols(), cols);
    Type(screen, "echo SIZE $(stty size)");
    EXPECT_TRUE(ShowsLine(screen, QString("SIZE %1 %2").arg(rows).arg(cols))) << AllText(screen).toStdString();
  }
}

// Escape sequences land on the right cells with the right attributes; the alternate screen comes
// and goes; vi draws and quits.
TEST_F(XTermFormTest, EscapeSequencesAndVi) {
  TTerminalScreen* screen = Open();
  Type(screen, "printf '\\033[2J\\033[5;10H\\033[1;31mRED\\033[0m\\033[7;3H\\033[4;42mGRN\\033[0m\\033[9;1H'; read x");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->RowText(4) == "         RED"; }, kWaitMs))
      << AllText(screen).toStdString();
  const TerminalCell r = screen->Cell(4, 9);
  EXPECT_EQ(r.text, "R");
  EXPECT_TRUE(r.bold);
  EXPECT_GT(r.foreground.red(), 150);
  EXPECT_LT(r.foreground.green(), 80);
  EXPECT_EQ(r.background, screen->DefaultBackground());
  const TerminalCell g = screen->Cell(6, 2);
  EXPECT_EQ(g.text, "G");
  EXPECT_TRUE(g.underline);
  EXPECT_FALSE(g.bold);
  EXPECT_GT(g.background.green(), 150);
  EXPECT_LT(g.background.red(), 80);
  EXPECT_EQ(screen->Cell(4, 12).text, " ");
  EXPECT_FALSE(screen->Cell(4, 12).bold);
  EXPECT_EQ(screen->CursorPosition(), QPoint(0, 8));
  QTest::keyClick(screen, Qt::Key_Return);

  // The alternate screen hides the main one and gives it back unchanged.
  Type(screen, "echo MAIN$((1+1))");
  ASSERT_TRUE(ShowsLine(screen, "MAIN2"));
  Type(screen, "printf '\\033[?1049h\\033[HALTERNATE'; read x");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->AltScreen() && screen->RowText(0) == "ALTERNATE"; }, kWaitMs));
  EXPECT_FALSE(screen->ScreenText().contains("MAIN2"));
  QTest::keyClick(screen, Qt::Key_Return);  // ends the read
  Type(screen, "printf '\\033[?1049l'");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->AltScreen(); }, kWaitMs));
  EXPECT_TRUE(AllText(screen).split(u'\n').contains("MAIN2"));

  // vi on the alternate screen: its empty-line markers on the screen, then back to the shell.
  Type(screen, "vi -u NONE");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->AltScreen() && screen->RowText(1) == "~"; }, kWaitMs))
      << AllText(screen).toStdString();
  QTest::keyClick(screen, Qt::Key_Escape);
  Type(screen, ":q!");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->AltScreen(); }, kWaitMs)) << AllText(screen).toStdString();
  Type(screen, "echo AFTERVI$((3*3))");
  EXPECT_TRUE(ShowsLine(screen, "AFTERVI9")) << AllText(screen).toStdString();
}

// A command longer than two rows wraps below a prompt that holds a non-ASCII character (as one
// showing a folder "Données" does): the prompt's line keeps its start, the rest continues on the
// next rows, and the command runs whole.
TEST_F(XTermFormTest, LongCommandWrapsBelowThePrompt) {
  TTerminalScreen* screen = Open();
  const QString prompt = QString::fromUtf8(
      "Donn\xc3\xa9"
      "es> ");
  TypeAny(screen, "PS1='\\[\\e]0;title\\a\\]\\[\\e[01;32m\\]" + prompt.trimmed() + "\\[\\e[00m\\] '; clear");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->RowText(0) == prompt.trimmed(); }, kWaitMs))
      << AllText(screen).toStdString();
  const int columns = screen->Cols();
  QString word;
  for (int i = 0; word.size() < columns * 2; ++i) word += QChar(u'a' + i % 26);
  const QString command = "echo " + word + " | wc -c";
  QTest::keyClicks(screen, command);
  const QString shown = prompt + command;
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->RowText(2) == shown.mid(2 * columns); }, kWaitMs))
      << AllText(screen).toStdString();
  EXPECT_EQ(screen->RowText(0), shown.left(columns));
  EXPECT_EQ(screen->RowText(1), shown.mid(columns, columns));
  QTest::keyClick(screen, Qt::Key_Return);
  EXPECT_TRUE(ShowsLine(screen, QString::number(word.size() + 1))) << AllText(screen).toStdString();
}

// A typed "é" reaches the shell as UTF-8 (c3 a9); with UTF-8 switched off in the profile as its
// one Latin-1 byte (e9); a character without a Latin-1 byte is not sent at all.
TEST_F(XTermFormTest, TypedCharactersAsUtf8OrLatin1) {
  for (const bool disable_utf8 : {false, true}) {
    SCOPED_TRACE(disable_utf8 ? "UTF-8 off" : "UTF-8 on");
    profile_.disable_utf8 = disable_utf8;
    TTerminalScreen* screen = Open();
    // The terminal driver must pass the bytes through untouched.
    Type(screen, "stty -echo -icanon min 1; od -An -tx1 -N3; stty sane");
    QTest::qWait(200);  // od reads whatever arrives; nothing depends on the timing
    for (const QString& character : {QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xe2\x82\xac")}) {  // é €
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
      QApplication::sendEvent(screen, &press);
    }
    QTest::keyClick(screen, Qt::Key_Return);
    if (disable_utf8) QTest::keyClicks(screen, "zz");
    const QString bytes = disable_utf8 ? "e9 0a 7a" : "c3 a9 e2";  // the driver turns the CR into LF
    EXPECT_TRUE(Shows(screen, bytes)) << AllText(screen).toStdString();
    window_.reset();
  }
}

// F5 and the arrows send the key map's sequences (cat -v shows them).
TEST_F(XTermFormTest, FunctionKeysSendTheMapsSequences) {
  TTerminalScreen* screen = Open();
  Type(screen, "stty -echo; cat -v");
  QTest::qWait(200);
  for (Qt::Key key : {Qt::Key_F5, Qt::Key_Up, Qt::Key_Down, Qt::Key_Right, Qt::Key_Left}) QTest::keyClick(screen, key);
  QTest::keyClick(screen, Qt::Key_F12);  // a menu key: nothing
  QTest::keyClick(screen, Qt::Key_Return);
  EXPECT_TRUE(ShowsLine(screen, "^[[15~^[OA^[OB^[OC^[OD")) << AllText(screen).toStdString();
  const auto prompts = [&] { return AllText(screen).split(u'\n').filter(QRegularExpression("\\$$")).size(); };
  const qsizetype before = prompts();
  QTest::keyClick(screen, Qt::Key_C, Qt::ControlModifier);  // not in the map: libvterm's own encoding
  // The interrupt discards what is typed meanwhile: wait for the shell's prompt.
  ASSERT_TRUE(QTest::qWaitFor([&] { return prompts() > before; }, kWaitMs)) << AllText(screen).toStdString();
  Type(screen, "stty echo; echo BACK$((4+4))");
  EXPECT_TRUE(ShowsLine(screen, "BACK8")) << AllText(screen).toStdString();
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An unknown host key is refused with its MD5 and SHA-256 fingerprints; the trusted keys stay
// as they were (missing here), and the terminal adds nothing.
TEST_F(XTermFormTest, UnknownHostKeyIsRefused) {
  std::filesystem::remove(TrustedKeys());
  TTerminalScreen* screen = Open(false);
  ASSERT_TRUE(Shows(screen, "Socket connection closed")) << AllText(screen).toStdString();
  const QString text = AllText(screen);
  EXPECT_TRUE(text.contains("[Error] The authenticity of host 127.0.0.1 cannot be established!"));
  EXPECT_TRUE(text.contains(" ****** TO ADD THIS KEY TO TRUSTED KEYS LIST *******"));
  EXPECT_TRUE(text.contains(" *** OPEN SITE USING BUILD-IN EXPOLORER (Ctrl+B) ***"));
  bool md5 = false, sha256 = false;
  const QString unwrapped = QString(text).remove(u'\n');  // the long line wraps on the screen
  for (const auto& key : server_->hostKeys()) {
    QString hex = Q(key.md5).remove(u':').toUpper();
    md5 = md5 || text.contains("[Error] The fingerprint of the key is " + hex);
    sha256 = sha256 || unwrapped.contains("[Error] The SHA-256 fingerprint of the key is " + Q(key.sha256));
  }
  EXPECT_TRUE(md5) << text.toStdString();
  EXPECT_TRUE(sha256) << text.toStdString();
  EXPECT_FALSE(text.contains("Shell connection opened"));
  EXPECT_FALSE(std::filesystem::exists(TrustedKeys()));
}

// A key that differs from the stored one is refused as loudly as the transport does, and the
// trusted keys file is left byte for byte.
TEST_F(XTermFormTest, ChangedHostKeyIsRefused) {
  // The stored line names the server with another key of each type it offers.
  std::string lines;
  std::ifstream pub(server_->clientKey().string() + ".pub");
  std::string type, blob;
  pub >> type >> blob;
  for (const auto& key : server_->hostKeys())
    if (key.type == type) lines += "[127.0.0.1]:" + std::to_string(server_->port()) + " " + type + " " + blob + "\n";
  ASSERT_FALSE(lines.empty());
  std::ofstream(TrustedKeys(), std::ios::binary) << lines;
  TTerminalScreen* screen = Open(false);
  ASSERT_TRUE(Shows(screen, "Socket connection closed")) << AllText(screen).toStdString();
  const QString text = AllText(screen);
  EXPECT_TRUE(
      text.contains("[Error] WARNING: THE HOST KEY OF 127.0.0.1:" + QString::number(server_->port()) + " HAS CHANGED!"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("Shell connection opened"));
  EXPECT_EQ(ReadBytes(TrustedKeys()), lines);
}

// With a blank password and a server that only asks keyboard-interactive questions, the one
// hidden prompt is asked in the prompt dialog, answered, and the shell opens; the answer is
// never shown.
TEST(XTermFormPromptTest, KeyboardInteractiveAsksThePrompt) {
  testsupport::SshOptions only_kbdint;
  only_kbdint.password = false;
  only_kbdint.publicKey = false;
  auto server = testsupport::SshServer::Start(only_kbdint);
  testsupport::TempDir data("quilterm");
  std::filesystem::copy_file(server->knownHosts(), data / "tkstorage.dat");
  profiles::CustomFtpServer profile;
  profile.protocol_type = 3;
  profile.server_ip = "127.0.0.1";
  profile.server_port = server->port();
  profile.server_user_name = server->user();
  profile.server_user_password = "   ";

  QStringList asked;
  QTimer answerer;
  answerer.setInterval(50);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<TfrmPrompt*>(widget);
      if (!dialog || !dialog->isVisible()) continue;
      auto* response = Child<QLineEdit>(dialog, "edtResponse");
      asked << Child<QLabel>(dialog, "lblPrompt")->text();
      EXPECT_EQ(response->echoMode(), QLineEdit::Password);
      EXPECT_EQ(dialog->windowTitle(), "Keyboard authentication");
      QTest::keyClicks(response, Q(server->password()));
      QTest::mouseClick(Child<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
    }
  });
  answerer.start();
  auto window =
      CreateTerminalWindow(nullptr, profile, {QString::fromStdString(data.path().string()) + u'/', "Quillbeck", ""});
  window->show();
  ASSERT_TRUE(Shows(Screen(window.get()), "Shell connection opened")) << AllText(Screen(window.get())).toStdString();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("assword")) << asked[0].toStdString();
  Type(Screen(window.get()), "echo KBD$((5*5))");
  EXPECT_TRUE(ShowsLine(Screen(window.get()), "KBD25"));
  EXPECT_FALSE(AllText(Screen(window.get())).contains(Q(server->password())));
  EXPECT_FALSE(AllText(Screen(window.get())).contains("SSH_AUTH_TYPE_PASSWORD"));  // no empty password tried
}

// Through a SOCKS 5 proxy (dante) and an HTTP CONNECT proxy (tinyproxy) the session works, and
// each proxy saw the connection to the server.
TEST_F(XTermFormTest, ThroughProxies) {
  auto socks = testsupport::SocksProxy::Start(testsupport::ProxyAuth::UserPassword);
  profile_.sftp_proxy_type = 1;
  profile_.sftp_socks_version = 1;
  profile_.sftp_socks_server = "127.0.0.1";
  profile_.sftp_socks_port = socks->port();
  profile_.sftp_socks_authentication = true;
  profile_.sftp_socks_user_code = socks->user();
  profile_.sftp_socks_password = socks->password();
  Open();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return socks->LogText().find(std::to_string(server_->port())) != std::string::npos; }, kWaitMs))
      << socks->LogText();
  window_.reset();

  auto http = testsupport::HttpProxy::Start(testsupport::ProxyAuth::None);
  profile_.sftp_proxy_type = 2;
  profile_.sftp_web_tunnel_address = "127.0.0.1";
  profile_.sftp_web_tunnel_port = http->port();
  Open();
  EXPECT_TRUE(QTest::qWaitFor([&] { return http->LogText().find("CONNECT") != std::string::npos; }, kWaitMs))
      << http->LogText();
  window_.reset();

  // A proxy that is not there: the session fails; it never goes around it.
  profile_.sftp_web_tunnel_port = 1;
  TTerminalScreen* screen = Open(false);
  EXPECT_TRUE(Shows(screen, "Socket error. Connection closed")) << AllText(screen).toStdString();
  EXPECT_FALSE(AllText(screen).contains("Socket connection established"));
}

// A key file that loads is used; one with a wrong pass phrase gets its own line and the session
// goes on with the password.
TEST_F(XTermFormTest, PrivateKeyFiles) {
  profile_.sftp_privat_key_file = server_->encryptedClientKey().string();
  profile_.sftp_privat_key_passphrase = "not the phrase";
  TTerminalScreen* screen = Open();
  EXPECT_TRUE(AllText(screen).contains("[Error] Private key - wrong password for private key"));
  EXPECT_FALSE(AllText(screen).contains("not the phrase"));
  window_.reset();

  profile_.sftp_privat_key_passphrase = server_->clientKeyPassphrase();
  screen = Open();
  EXPECT_TRUE(AllText(screen).contains("Private key " + Q(server_->encryptedClientKey().string()) + " loaded"));
  EXPECT_FALSE(AllText(screen).contains(Q(server_->clientKeyPassphrase())));
}

// Closing the window while the session runs ends it at once; keys before the shell reach nobody.
TEST_F(XTermFormTest, ClosingEndsTheSession) {
  TTerminalScreen* screen = Open();
  window_->reject();
  EXPECT_FALSE(Child<TTerminalSession>(window_.get(), "Session")->ShellOpen());
  EXPECT_FALSE(window_->isVisible());
  (void)screen;
}

// A server that accepts the connection and then says nothing: closing the window during the
// handshake ends the session without waiting for the handshake's time limit.
TEST(XTermFormUnitTest, ClosingDuringTheHandshake) {
  testsupport::LoopbackListener silent;  // the kernel completes the connection; nobody speaks
  testsupport::TempDir data("quilterm");
  profiles::CustomFtpServer profile;
  profile.protocol_type = 3;
  profile.server_ip = "127.0.0.1";
  profile.server_port = silent.port();
  profile.server_user_name = "nobody";
  profile.server_user_password = "x";
  auto window = CreateTerminalWindow(nullptr, profile, {Q(data.path().string()) + u'/', "Quillbeck", ""});
  window->show();
  ASSERT_TRUE(Shows(Screen(window.get()), "Socket connection established"));
  QTest::qWait(300);  // inside the handshake's wait for the server's greeting
  window->reject();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(AllText(Screen(window.get())).contains("SSH Error"));  // no lines after closing
}

// The background table, the contrasting text colour, and profiles that are not SFTP.
TEST(XTermFormUnitTest, ColoursAndProtocol) {
  EXPECT_EQ(TXFormTerm::BackColorFor(1), QColor(0, 0, 255));
  EXPECT_EQ(TXFormTerm::BackColorFor(2), TXFormTerm::BackColorFor(4));
  EXPECT_EQ(TXFormTerm::BackColorFor(7), TXFormTerm::BackColorFor(14));
  EXPECT_EQ(TXFormTerm::BackColorFor(16), QColor(255, 255, 0));
  EXPECT_EQ(TXFormTerm::BackColorFor(17), QColor(0, 0, 0));
  EXPECT_EQ(TXFormTerm::BackColorFor(-1), QColor(0, 0, 0));
  EXPECT_EQ(TXFormTerm::GetContrastingColor(QColor(0, 0, 255)), QColor(128, 128, 127));
  EXPECT_EQ(TXFormTerm::GetContrastingColor(QColor(0, 0, 0)), QColor(128, 128, 128));
  EXPECT_EQ(TXFormTerm::GetContrastingColor(QColor(255, 255, 255)), QColor(127, 127, 127));

  profiles::CustomFtpServer ftp;
  ftp.protocol_type = 0;
  std::optional<QRect> placement;
  EXPECT_EQ(CreateTerminalWindow(nullptr, ftp, {}), nullptr);
  EXPECT_FALSE(OpenTerminal(nullptr, ftp, {}, placement));
  EXPECT_FALSE(placement.has_value());
}

// The key map is looked up as one file name inside the data folder; a host that cannot be reached
// at once is written as such; the background and its contrasting text colour come from the table.
TEST(XTermFormUnitTest, ShowWithoutServer) {
  testsupport::TempDir data("quilterm");
  std::ofstream(data / "xterm.kbd") << "48, ssNormal, TRUE, faSend, '\\x1BOA'\r\n";
  profiles::CustomFtpServer profile;
  profile.protocol_type = 3;
  profile.server_ip = "";
  profile.terminal.FuncKeysFile = (data / "xterm.kbd").string();  // a full path is not a name in the data folder
  profile.terminal.BackColor = 1;
  auto window = CreateTerminalWindow(nullptr, profile, {Q(data.path().string()) + u'/', "Quillbeck", ""});
  window->show();
  const QString text = AllText(Screen(window.get()));
  EXPECT_TRUE(text.startsWith("No FuncKey file found!\nConnecting to  ...\n[Error] Unable to open socket!"))
      << text.toStdString();
  EXPECT_EQ(Screen(window.get())->DefaultBackground(), QColor(0, 0, 255));
  EXPECT_EQ(Screen(window.get())->DefaultForeground(), QColor(128, 128, 127));
}

// "xtermform" is looked up and nothing is applied: with or without the element in the language
// file, the window keeps its texts and no message is shown.
TEST(XTermFormUnitTest, TranslationAppliesNothing) {
  testsupport::TempDir data("quilterm");
  profiles::CustomFtpServer profile;
  profile.protocol_type = 3;
  profile.server_ip = "example.org";
  for (const char* form : {"<main><S1001>Other</S1001></main>", "<xtermform><S1001>Other</S1001></xtermform>"}) {
    const auto language = data / "English.lng";
    std::ofstream(language) << "<?xml version=\"1.0\"?>\r\n<forms>" << form << "</forms>";
    desktop::testing::ScriptedDialogs dialogs;
    auto window = CreateTerminalWindow(nullptr, profile, {"/nowhere/", "Quillbeck", Q(language.string())});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Quillbeck - example.org");
    EXPECT_TRUE(dialogs.messages.isEmpty());
  }
}

// Control characters in a server's text cannot forge the window's own lines.
TEST(XTermFormUnitTest, ServerTextsLoseControlCharacters) {
  EXPECT_EQ(WithoutControlCharacters(QString::fromUtf8("Hello\r\n\x1b[2J\x1b[31mSSH connection opened\x07")),
            "Hello[2J[31mSSH connection opened");
  EXPECT_EQ(WithoutControlCharacters(QString::fromUtf8("caf\xc3\xa9 \xc2\x9b"
                                                       "2J")),
            QString::fromUtf8("caf\xc3\xa9 2J"));
}

}  // namespace
