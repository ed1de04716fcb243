#pragma once
// Copying the settings of one task profile into another (a worker taking over new settings).
#include "engine/profiles/CustomFtpServer.h"

namespace profiles {

// Copies src's settings into dst. Always the connection-level settings (host, credentials,
// description, state, protocol and transfer options, proxy, TLS, SFTP, buffers, limits, listing
// command, log size and clear option); with withRules also the rules (as new objects, each with
// initial_server_files set to its ftp_server_files), the actions, the failure e-mail, the schedule
// and the watched folder. Without withRules dst ends with no rules and a rule count of 0.
// Never copied: server_log_file_name, terminal and bookmarks (dst keeps its own).
// The rules copied are the first server_rule_cout rules of src, never more than src holds; dst's
// count is the number copied. Not atomic: keep other threads off dst meanwhile.
void CopyServerProfile(const CustomFtpServer& src, CustomFtpServer& dst, bool withRules);

}  // namespace profiles
