/*
 * Rethrows the exception in hand to sort it by type into a Failure, so Attempt needs only one
 * catch clause.
 */
#include "net/Outcome.h"

namespace net {

Failure CaughtFailure() {
  Failure f;
  try {
    throw;
  } catch (const NetError& e) {
    f.kind = e.kind();
    f.message = e.what();
    f.write_error = e.write_error();
    if (const auto* reply = dynamic_cast<const ReplyError*>(&e)) f.reply_code = reply->code();
    if (const auto* sftp = dynamic_cast<const SftpError*>(&e)) f.sftp_status = sftp->status();
    if (const auto* tls = dynamic_cast<const TlsError*>(&e)) f.tls = *tls;
  } catch (const std::exception& e) {
    // kind keeps its default Io here, so net_error has to be checked before kind means anything.
    f.net_error = false;
    f.message = e.what();
  }
  return f;
}

}  // namespace net
