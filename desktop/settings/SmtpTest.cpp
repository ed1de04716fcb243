#include "desktop/settings/SmtpTest.h"

#include <exception>
#include <memory>

#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "platform/Text.h"

namespace desktop {
namespace {

using platform::Trim;

constexpr net::Timeouts kTimeouts{30000, 60000};

void PopBeforeSmtp(const SmtpTestSettings& s, const SmtpTestLog& log, net::AbortSignal* abort) {
  try {
    net::Pop3Config config;
    const std::string server = Trim(s.popServer);
    config.host = Trim(server.substr(0, server.find(':')));
    config.port = static_cast<uint16_t>(s.popPort);
    config.user = s.user;
    config.password = s.password;
    config.timeouts = kTimeouts;
    config.tls_config.ca_file = s.caFile;
    config.abort = abort;
    log(" POP3 before SMTP authentication...");
    log(" Connecting to POP3 server: " + config.host + ":" + std::to_string(s.popPort));
    if (s.popPort < 1 || s.popPort > 65535)
      throw std::runtime_error("Bad POP3 port number " + std::to_string(s.popPort));
    net::Pop3Client pop(config);
    pop.Open();
    pop.Login();
    if (pop.connected()) {
      long long count = 0, size = 0;
      pop.Stat(count, size);
      log(" POP3 server reply: You have " + std::to_string(count) + " messages in inbox.");
      log(" POP3 server reply: Total messages size is " + std::to_string(size) + " bytes.");
      pop.Close();
    } else {
      log(" [Error] POP3 before SMTP authentication failed!");
    }
  } catch (const std::exception& e) {
    log(" [Error] POP3 before SMTP authentication failed! " + std::string(e.what()));
  }
}

}  // namespace

void RunSmtpTest(const SmtpTestSettings& s, const SmtpTestLog& log, net::AbortSignal* abort) {
  net::SmtpConfig config;
  uint16_t port = s.port >= 1 && s.port <= 65535 ? static_cast<uint16_t>(s.port) : 25;
  if (!net::SplitHostPort(Trim(s.server), config.host, port)) {
    log("  [Error] SMTP: Connection failed. Bad port number in the server \"" + Trim(s.server) + "\"");
    return;
  }
  config.port = port;
  config.user = s.user;
  config.password = s.password;
  config.tls = !s.tls ? net::SmtpTls::None : (s.tlsMode == 0 ? net::SmtpTls::Implicit : net::SmtpTls::Explicit);
  config.disable_challenge_mechanisms = s.saslOff;
  config.timeouts = kTimeouts;
  config.tls_config.ca_file = s.caFile;
  config.abort = abort;

  if (s.popFirst) PopBeforeSmtp(s, log, abort);

  const std::string sender = Trim(s.sender);
  const size_t at = sender.find('@');
  config.domain = at == std::string::npos ? sender : sender.substr(at + 1);

  net::SmtpClient client(config);
  // The client hides AUTH payloads and the server's challenges in what it hands over.
  client.on_sent = [&log](const std::string& line) { log(" [SMTP] => " + line); };
  client.on_received = [&log](const std::string& line) { log(" [SMTP] <= " + line); };
  const std::string where = config.host + ":" + std::to_string(config.port);
  try {
    log(" ");
    log(" Connecting to " + where);
    log(" ");
    client.Open();
    log(" Connected to " + where);
    log(" ");
    client.Login();
    client.Close();
    log(" ");
    log(" OK ");
  } catch (const std::exception& e) {
    for (const std::string& line : net::SmtpFailureLines(client, e.what())) log(line);
  } catch (...) {
    log("  [Error] SMTP: Error! Unable to send message!");
  }
  try {
    client.Close();
  } catch (...) {
    log("  [Error] SMTP: Unable to SMTPClient->Close() !");
  }
}

}  // namespace desktop
