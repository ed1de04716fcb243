// The real transports a run creates for its profile's protocol.
#include "engine/runner/TransportFactory.h"

#include "engine/profiles/ProfileTypes.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"

namespace runner {

TransportFactory RealTransportFactory(TransportQuestions questions) {
  const bool interactive = questions == TransportQuestions::AskUser;
  // Only the flag is captured, by value, so the factory can be copied and kept for later runs; the
  // protocol is looked at on each call, and the caller owns the transport it gets.
  return [interactive](int32_t protocol_type) -> std::unique_ptr<TBaseTransport> {
    if (profiles::IsSftp(protocol_type)) return std::make_unique<TSFTPTransport>(interactive);
    return std::make_unique<TFTPTransport>(interactive);
  };
}

void SetUpForServer(TBaseTransport& transport, profiles::CustomFtpServer& profile, const std::string& data_folder,
                    int32_t log_time_stamp) {
  transport.data_folder = data_folder;
  transport.log_time_stamp = log_time_stamp;
  transport.detailed_log = profile.detailed_log;
  transport.ApplyServerSettings(&profile);
  // Set last, so the transport comes back marked as not connected whatever ApplyServerSettings did
  // to the flag.
  transport.connected = false;
}

}  // namespace runner
