// The network layer: sockets, TLS, proxies and the protocol clients.
