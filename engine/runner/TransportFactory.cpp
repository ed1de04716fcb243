// The real transports a run creates for its profile's protocol.
#include "engine/runner/TransportFactory.h"

#include "engine/profiles/ProfileTypes.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"

namespace runner {

TransportFactory RealTransportFactory() {
  return [](int32_t protocol_type) -> std::unique_ptr<TBaseTransport> {
    if (profiles::IsSftp(protocol_type)) return std::make_unique<TSFTPTransport>(false);
    return std::make_unique<TFTPTransport>(false);
  };
}

}  // namespace runner
