/*
 * Turns the desktop program's start at login on or off through one desktop entry file. That file
 * is the whole state: enabling writes it, disabling removes it, and the query reads it afresh. All
 * three take its path from the same function, so they agree while the environment stays the same.
 */
#include "platform/Autostart.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/LastError.h"

namespace platform {

std::string AutostartFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder = config && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config";
  if (folder.back() == '/') folder.pop_back();
  return folder + "/autostart/quillbeck.desktop";
}

bool IsAutostartEnabled() {
  // Links are followed here, so an entry that is a link to a regular file counts; one that cannot
  // be read counts as off.
  const std::optional<std::string> text = ReadWholeFile(AutostartFilePath(), nullptr, kMaxReadBytes, LinkRule::kFollow);
  if (!text) return false;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line;
    // Blanks are dropped before comparing, so "Hidden = true" matches too; the case must be exact.
    for (char c : std::string_view(text->data() + start, end - start))
      if (c != ' ' && c != '\t' && c != '\r') line += c;
    if (line == "Hidden=true") return false;
    start = end + 1;
  }
  return true;
}

std::string DesktopEntryExec(const std::string& program) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  if (program.find_first_of(kReserved) == std::string::npos) {
    quoted = program;
  } else {
    quoted = "\"";
    for (char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  // The second layer of escaping works on the quoted text: /opt/a b$c was quoted as "/opt/a b\$c"
  // and ends up as "/opt/a b\\$c".
  std::string value;
  for (char c : quoted) {
    if (c == '%')
      value += "%%";
    else if (c == '\\')
      value += "\\\\";
    else
      value += c;
  }
  return value;
}

bool EnableAutostart(const std::string& program, std::string* error) {
  // A line break would end the Exec line early. Being unsigned keeps UTF-8 bytes above 127 from
  // comparing as less than 32.
  for (unsigned char c : program) {
    if (c < 32 || c == 127) {
      if (error) *error = "The program path holds a control character: " + program;
      return false;
    }
  }
  if (program.empty() || program.front() != '/') {
    if (error) *error = "The program path is not absolute: " + program;
    return false;
  }
  const std::string path = AutostartFilePath();
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!CreateFolders(folder, 0700, error)) return false;
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Quillbeck\n"
      "Exec=" +
      DesktopEntryExec(program) +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";
  return WriteFileAtomic(path, entry, error, 0644);
}

bool DisableAutostart(std::string* error) {
  const std::string path = AutostartFilePath();
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  if (error) *error = "Unable to remove " + path + ": " + LastErrorText();
  return false;
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating NUL, so the returned length bounds the string.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace platform
