// The transport a run creates for its profile's protocol.
#include "engine/runner/ThreadCBCB.h"

TzeFTPClientThread::TransportFactory TzeFTPClientThread::transport_factory =
    [](int32_t) -> std::unique_ptr<TBaseTransport> { return nullptr; };
