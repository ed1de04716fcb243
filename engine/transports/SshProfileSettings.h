#pragma once
// The SSH connection settings of an SFTP profile: server, login, authentication order, algorithm
// and compression choices and the proxy. The SFTP transport and the desktop's terminal window both
// connect with them, so both reach a server the same way.
#include "net/SshSession.h"

namespace profiles {
struct CustomFtpServer;
}

// Host (the host part of server_ip), port, user, password, authentication order, the prefix
// truncation counter-measure's cipher and MAC lists (else AES-GCM preferred where the processor
// computes it), compression and the SOCKS or HTTP proxy of
// `profile`. The other fields keep their defaults; each caller adds its own time limits, keys and
// trusted-keys file.
net::SshSettings SshSettingsFromProfile(const profiles::CustomFtpServer& profile);
