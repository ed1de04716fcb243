#pragma once
// TXFormTerm: the SSH terminal window. It shows an interactive shell on the server of an SFTP
// profile: the session runs on a TTerminalSession thread, the screen is a TTerminalScreen, and the
// progress of the connection and every error are written as lines onto the same screen.
//
// The main window's terminal command (and the task editor's terminal button) open it with
// OpenTerminal below.
#include <QDialog>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

#include "desktop/terminal/TerminalKeyMap.h"
#include "net/SshSession.h"

class QFrame;

namespace profiles {
struct CustomFtpServer;
}

namespace desktop {

class TTerminalScreen;
class TTerminalSession;

// What the opener knows that the window needs.
struct TerminalContext {
  QString dataFolder;    // the user's own data folder, ending in "/" (TMain::UserFolder): the key map
  QString mainCaption;   // the main window's caption; the terminal's caption starts with it
  QString languageFile;  // the current language's file, for the form translation of "xtermform"
};

class TXFormTerm : public QDialog {
  Q_OBJECT
 public:
  explicit TXFormTerm(QWidget* parent = nullptr);
  ~TXFormTerm() override;

  // The opener's settings from a profile: session, key file, terminal options, data folder.
  void ApplyProfile(const profiles::CustomFtpServer& profile, const QString& dataFolder);

  // Writes the text and a line end onto the screen, as if the server had sent it.
  void Log(const QString& text, bool flag = false);
  void ConnStateChanged(bool connected);
  // Each of red, green and blue plus 128, modulo 256.
  static QColor GetContrastingColor(const QColor& color);
  // The background colour table (index 0 to 16; any other index is black).
  static QColor BackColorFor(int index);

  // The server's host, as the profile gave it.
  QString Host() const;
  // The session's connection is up (between its two ConnectedChanged reports).
  bool IsConnected() const { return Connected; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void done(int result) override;

 private:
  void FormShow();
  void FormResize();
  void ErrorLog(const QString& text);
  void EmulVTKeyPress(const QByteArray& bytes);
  bool shown_ = false;

  QFrame* PanelClient = nullptr;
  TTerminalScreen* EmulVT1 = nullptr;
  TTerminalSession* Session = nullptr;
  TerminalKeyMap KeyMap;
  bool Connected = false;

  net::SshSettings SshSettings;  // host, port, login, algorithms, proxy
  bool UseUTF8 = true;
  bool UseAgent = false;
  QString FPrivateKeyFile;
  QString FPrivatKeyPassphrase;
  QString AppDataDir;
  QString FTerminalType = QStringLiteral("xterm-color");
  QString FFuncKeysFile;
  bool FAutoWrap = true;
  QString FFontName = QStringLiteral("Courier New");
  int FFontSize = 10;
  int FFontHeight = -12;
  int FBackColor = 0;
};

// Steps of the terminal command after the profile was chosen: nullptr when the profile is not an
// SFTP profile; otherwise the window, translated ("xtermform": nothing is applied), filled from the
// profile, captioned "<main caption> - <host>", not yet shown.
std::unique_ptr<TXFormTerm> CreateTerminalWindow(QWidget* parent, const profiles::CustomFtpServer& profile,
                                                 const TerminalContext& context);

// The terminal command for the main window (TMain::ToolButton20Click, after it has chosen the
// selected row's profile) and the task editor's terminal button: does nothing and returns false
// for a profile that is not SFTP; otherwise shows the window modally and returns true once the user
// has closed it. `placement` is the window's top, left, height and width from the `terminal`
// section of settings.xml: applied when set, and holds the window's last geometry afterwards for
// the caller to write back.
bool OpenTerminal(QWidget* parent, const profiles::CustomFtpServer& profile, const TerminalContext& context,
                  std::optional<QRect>& placement);

}  // namespace desktop
