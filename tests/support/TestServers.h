#pragma once
// Every real-server fixture in one include. Summary (details in each header):
//   TestPki::Get()                         CA, server/client certificates made once per test process
//   TestUser()                             the system account the servers log in (created if missing)
//   VsftpdServer / ProftpdServer / PureFtpdServer ::Start(FtpTls::None|Explicit|Implicit)
//   SshServer::Start()                     sshd: password, public key, keyboard-interactive; known_hosts
//   SshServerSuite                         a test fixture base: one sshd for a whole suite
//   SmtpServer::Start(), Pop3Server::Start()   aiosmtpd sink (STARTTLS, AUTH), dovecot POP3
//   SocksProxy / HttpProxy ::Start(ProxyAuth::None|UserPassword)   dante SOCKS5, tinyproxy CONNECT
//   RunCommand(argv), FreePort()           for smoke tests with standard clients
//   LoopbackListener                       127.0.0.1, port 0: scripted servers, relays, silent peers
// All listen on 127.0.0.1 on ports chosen free at start, keep their files in a throw-away folder,
// and are stopped (session children included) when the fixture object goes. They need root.
#include "tests/support/FtpServers.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MailServers.h"
#include "tests/support/ProxyServers.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SshServer.h"
#include "tests/support/SshServerSuite.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestUser.h"
