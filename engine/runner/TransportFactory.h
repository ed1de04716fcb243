#pragma once
// The transport a worker makes for each run: a factory handed to the worker (and to the engine's
// manager, which hands it on); the real one is the default, tests give their own.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/transports/BaseTransport.h"

namespace runner {

// Makes the transport for a profile's protocol_type.
using TransportFactory = std::function<std::unique_ptr<TBaseTransport>(int32_t protocol_type)>;

// The real transports: SFTP for protocol_type 3, FTP/FTPS for every other value; never
// interactive (the engine asks no user anything).
TransportFactory RealTransportFactory();

}  // namespace runner
