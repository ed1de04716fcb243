#include "engine/host/Journal.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdio>

#include "platform/Text.h"

namespace host {

void JournalError(const std::string& text) {
  // Texts carry profile fields and paths: written out, they cannot forge a line or drive a terminal.
  const std::string line = platform::EscapeControlCharacters(text);
  sd_journal_print(LOG_ERR, "%s", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace host
