// The SSH terminal window and the keyboard-interactive prompt for the screenshot helper.
#include <QLabel>
#include <QLineEdit>

#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/shell/FormTranslation.h"
#include "desktop/terminal/PromptForm.h"
#include "desktop/terminal/XTermForm.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop {
namespace {

using screenshots::Context;

const bool registered = [] {
  // An SFTP profile on a closed local port: the window shows its start-up lines and the refusal.
  screenshots::Register(QStringLiteral("terminal"), [](const Context& c) -> std::unique_ptr<QWidget> {
    profiles::CustomFtpServer profile;
    profile.protocol_type = 3;
    profile.server_ip = "127.0.0.1";
    profile.server_port = 1;
    profile.server_user_name = "backup";
    TerminalContext context{c.dataFolder, c.mainWindow->windowTitle(), LanguageFilePath(c.dataFolder, c.language)};
    return CreateTerminalWindow(c.mainWindow, profile, context);
  });
  screenshots::Register(QStringLiteral("terminal-prompt"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto prompt = std::make_unique<TfrmPrompt>(c.mainWindow);
    prompt->findChild<QLabel*>(QStringLiteral("lblPrompt"))->setText(QStringLiteral("Password:"));
    auto* response = prompt->findChild<QLineEdit*>(QStringLiteral("edtResponse"));
    response->setEchoMode(QLineEdit::Password);
    response->setText(QStringLiteral("secret"));
    return prompt;
  });
  return true;
}();

}  // namespace
}  // namespace desktop
