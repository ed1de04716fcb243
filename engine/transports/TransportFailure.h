#pragma once
// What a failure of the network layer means for the person told about it: the kinds of
// TransportFailure, for the failures of a login and of a file transfer. Both transports use these,
// so that FTP and SFTP say the same thing of the same fault.
#include "engine/transports/BaseTransport.h"
#include "net/Outcome.h"

namespace transports {

// A failure while the session was opened and the user logged in.
TransportFailure LoginFailure(const net::Failure& failure);
// A failure while a file moved (its open on either side included).
TransportFailure FileFailure(const net::Failure& failure);

}  // namespace transports
