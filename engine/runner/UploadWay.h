#pragma once
// How an upload reaches its destination on a server, chosen in one place (ChooseUploadWay) from
// what the server has shown in this session: its answer to a rename onto a taken name, and its
// answer to the write the user asked for (sending the file over the one there). A refused rename
// alone never lets a file be replaced by a way round it.
#include <map>
#include <string>

namespace runner {

enum class UploadWay {
  kDirect,         // sent under the destination's own name (a new file, an append, or a write over
                   // a file where the server's answer to it is what decides)
  kStaged,         // sent under a staged name beside the file, renamed over it once complete
  kSteppedAside,   // staged; the old file steps aside under a .bak name for the new one, then goes
  kTemporaryName,  // the server refused the file's replacement: the copy goes under a stamped name
  kNotReplaced,    // the server refused the file's replacement, and the rule asks no other name
};

enum class ServerAnswer { kUnknown, kAccepted, kRefused };

// What the server showed in this session in one folder.
struct ServerWrites {
  ServerAnswer rename_over = ServerAnswer::kUnknown;  // a rename onto a name a file holds
  ServerAnswer store_over = ServerAnswer::kUnknown;   // a file sent over the file a name holds
};

// overwrites: the destination holds a file the upload is to replace (not appended to);
// replacement_refused: the server has just refused this file's replacement itself;
// temporary_names: the rule answers a refused destination with a temporary name.
UploadWay ChooseUploadWay(bool overwrites, const ServerWrites& seen, bool replacement_refused, bool temporary_names);

// The session's record of ServerWrites by folder, and of which choices were told in the log.
class ServerWriteMemory {
 public:
  ServerWrites& In(const std::string& folder) { return folders_[folder]; }
  // True the first time a way is chosen in a folder because of what the server showed there.
  bool FirstTold(const std::string& folder, UploadWay way);
  void Forget() { *this = ServerWriteMemory(); }
  // Whether the server's write check (a write of no bytes) can be made at all: known once it was
  // made on a file this session wrote itself.
  ServerAnswer write_check = ServerAnswer::kUnknown;

 private:
  std::map<std::string, ServerWrites> folders_;
  std::map<std::string, int> told_;  // folder -> bit mask of ways told
};

}  // namespace runner
