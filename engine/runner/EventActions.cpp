/*
 * Turns the configured text of an event action into something ready to run, either a list of
 * server commands or one program's argument vector. Both paths split the written text first and
 * only then let RunVariables fill in values, passing a filter that can refuse or rewrite each
 * value. Refusals and split errors are returned in the result structs, so the caller must look at
 * those fields before sending or starting anything.
 */
#include "engine/runner/EventActions.h"

#include "platform/Process.h"
#include "platform/Text.h"

namespace runner {
namespace {

using platform::Trim;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // CR LF is one break: "a\r\nb" gives "a" and "b", with no empty line between.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool HasBreakOrNul(const std::string& value) {
  // The length 3 is needed: without it the string would end at the NUL and never search for it.
  return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

std::string ShellQuote(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and opens again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string CollapseSlashes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

std::vector<PreparedCommand> PrepareCommandList(const std::string& text, const RunVariables& variables,
                                                const std::string& allowedGroups, bool sftp) {
  std::vector<PreparedCommand> prepared;
  for (const std::string& written : SplitLines(text)) {
    const std::string trimmed = Trim(written);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    PreparedCommand command;
    command.written = trimmed;
    std::string line = trimmed;
    const ValueFilter filter = [sftp](const std::string&, std::string& value) {
      if (HasBreakOrNul(value)) return false;
      // Quoting here touches the value alone, so the line's own text keeps its shell meaning.
      if (sftp) value = ShellQuote(value);
      return true;
    };
    // A false result alone refuses nothing; a variable must be named too. The refused entry stays
    // in the list with an empty command.
    if (!variables.Replace(line, allowedGroups, sftp ? ValueForm::Raw : ValueForm::AsSet, filter,
                           &command.refused_variable) &&
        !command.refused_variable.empty()) {
      prepared.push_back(std::move(command));
      continue;
    }
    // Runs after filling, so slashes meeting at a join collapse too: "/in/" followed by "/a" ends
    // as "/in/a".
    if (!sftp) line = CollapseSlashes(line);
    line = Trim(line);
    if (line.empty()) continue;
    command.command = std::move(line);
    prepared.push_back(std::move(command));
  }
  return prepared;
}

std::string RefusedCommandLine(const PreparedCommand& command) {
  return " [Error] The value of " + command.refused_variable +
         " holds a line break or NUL character; command not sent: " + command.written;
}

ProgramCommand PrepareProgram(const std::string& program, const std::string& parameters, const RunVariables& variables,
                              const std::string& allowedGroups) {
  ProgramCommand result;
  result.parameters = parameters;
  // Filled before the splits, so the log text is there even when they fail; argv is built from the
  // unfilled parameters.
  variables.Replace(result.parameters, allowedGroups);
  std::optional<std::vector<std::string>> programWords = platform::SplitCommandLine(program, &result.error);
  std::optional<std::vector<std::string>> parameterWords;
  if (programWords) parameterWords = platform::SplitCommandLine(parameters, &result.error);
  if (!programWords || !parameterWords) return result;
  result.argv = std::move(*programWords);
  // The program path itself is never expanded; only the folder of the first word counts.
  if (!result.argv.empty()) {
    const std::size_t slash = result.argv.front().rfind('/');
    if (slash != std::string::npos) result.work_folder = result.argv.front().substr(0, slash + 1);
  }
  const ValueFilter noNul = [](const std::string&, std::string& value) {
    return value.find('\0') == std::string::npos;
  };
  for (std::string word : *parameterWords) {
    std::string refused;
    const bool replaced = variables.Replace(word, allowedGroups, ValueForm::Raw, noNul, &refused);
    if (!refused.empty()) {
      result.refused_variable = refused;
      // The program and earlier words are already in argv, so it is emptied to leave nothing to
      // run.
      result.argv.clear();
      return result;
    }
    // A word that was only variables with empty values is no argument, as on a command line.
    if (replaced && word.empty()) continue;
    result.argv.push_back(std::move(word));
  }
  return result;
}

}  // namespace runner
