#include "engine/runner/UploadWay.h"

namespace runner {

UploadWay ChooseUploadWay(bool overwrites, const ServerWrites& seen, bool replacement_refused, bool temporary_names) {
  if (replacement_refused) return temporary_names ? UploadWay::kTemporaryName : UploadWay::kNotReplaced;
  if (!overwrites) return UploadWay::kDirect;
  // Where the server renames over a file (or has not been seen to refuse it), the new copy goes
  // beside the file and replaces it in one rename once complete.
  if (seen.rename_over != ServerAnswer::kRefused) return UploadWay::kStaged;
  // The server renames only onto free names. Stepping the old file aside replaces it by a way round
  // that refusal: only where the server took a file sent over a file here is it what the server allows.
  if (seen.store_over == ServerAnswer::kAccepted) return UploadWay::kSteppedAside;
  return UploadWay::kDirect;
}

bool ServerWriteMemory::FirstTold(const std::string& folder, UploadWay way) {
  int& told = told_[folder];
  const int bit = 1 << static_cast<int>(way);
  if ((told & bit) != 0) return false;
  told |= bit;
  return true;
}

}  // namespace runner
