// The transport a run creates for its profile's protocol: SFTP for protocol_type 3, FTP/FTPS for
// every other value; never interactive (the engine asks no user anything).
#include "engine/profiles/ProfileTypes.h"
#include "engine/runner/ThreadCBCB.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"

TzeFTPClientThread::TransportFactory TzeFTPClientThread::transport_factory =
    [](int32_t protocol_type) -> std::unique_ptr<TBaseTransport> {
  if (protocol_type == profiles::ptSftp) return std::make_unique<TSFTPTransport>(false);
  return std::make_unique<TFTPTransport>(false);
};
