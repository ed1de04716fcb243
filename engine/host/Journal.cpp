#include "engine/host/Journal.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdio>

namespace host {

void JournalError(const std::string& text) {
  sd_journal_print(LOG_ERR, "%s", text.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace host
