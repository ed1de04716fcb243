#include "net/NetError.h"

namespace net {

const char* NetErrorKindName(NetErrorKind kind) {
  switch (kind) {
    case NetErrorKind::Resolve: return "Resolve";
    case NetErrorKind::Connect: return "Connect";
    case NetErrorKind::Timeout: return "Timeout";
    case NetErrorKind::Aborted: return "Aborted";
    case NetErrorKind::Closed: return "Closed";
    case NetErrorKind::Io: return "Io";
    case NetErrorKind::Tls: return "Tls";
    case NetErrorKind::Proxy: return "Proxy";
    case NetErrorKind::Protocol: return "Protocol";
    case NetErrorKind::Reply: return "Reply";
    case NetErrorKind::Local: return "Local";
  }
  return "Unknown";
}

}  // namespace net
