// The engine host: entry, start-up and command channel.
