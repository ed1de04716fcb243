#pragma once
// The two event actions, prepared from their settings and the run variables:
//  - a server command list: split into lines first, then each line's variables filled in, so a
//    value can never add a command; a value holding CR, LF or NUL refuses its line; over SFTP
//    (a remote shell) each value is quoted as one shell word;
//  - an external program: its argument vector is built from the configured words first, then
//    each variable's value is put inside its word, so one value is always one argument.
#include <string>
#include <vector>

#include "engine/runner/RunVariables.h"

namespace runner {

// One line of a command list, ready to send, or refused because of a variable's value.
struct PreparedCommand {
  std::string command;           // what to send (empty when refused)
  std::string refused_variable;  // the variable as written whose value was refused
  std::string written;           // the line as written (for the refusal's log line)
};

// Splits a command list into lines (CR LF, CR or LF) and prepares each: comment ("#" after
// leading blanks) and blank lines are dropped; the variables of `allowedGroups` are filled in;
// for FTP every run of slashes becomes one slash; the result is trimmed. For SFTP values are
// shell-quoted and slashes left alone.
std::vector<PreparedCommand> PrepareCommandList(const std::string& text, const RunVariables& variables,
                                                const std::string& allowedGroups, bool sftp);

// The log line for a refused command.
std::string RefusedCommandLine(const PreparedCommand& command);

// A value as one word of a POSIX shell: single-quoted, embedded quotes escaped.
std::string ShellQuote(const std::string& value);

// Every run of "/" made one "/".
std::string CollapseSlashes(const std::string& text);

// The program of an event action, ready to start.
struct ProgramCommand {
  std::vector<std::string> argv;  // program first; empty when there is nothing to run
  std::string work_folder;        // the program's folder ("" when it was named without one)
  std::string parameters;         // the parameters with their variables filled in, for the log line
  std::string refused_variable;   // a value holding NUL cannot be an argument: nothing is run
  std::string error;              // the words could not be split (an unclosed quote): nothing is run
};

// Splits the program path and the parameters into words (quotes group words, as the platform's
// command-line splitter reads them) and fills the variables of `allowedGroups` into each parameter
// word, unquoted.
ProgramCommand PrepareProgram(const std::string& program, const std::string& parameters, const RunVariables& variables,
                              const std::string& allowedGroups);

}  // namespace runner
