#pragma once
// The transport a worker makes for each run, and the explorer for each session: a factory handed
// to the worker (and to the engine's manager, which hands it on) or to the explorer's worker; the
// real one is the default, tests give their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/BaseTransport.h"

namespace runner {

// Makes the transport for a profile's protocol_type.
using TransportFactory = std::function<std::unique_ptr<TBaseTransport>(int32_t protocol_type)>;

// Whether the transports may put a question (an unknown host key or certificate) to a user.
enum class TransportQuestions {
  Never,    // the engine's runs: nobody is there to answer
  AskUser,  // the explorer: its window answers
};

// The real transports: SFTP for protocol_type 3, FTP/FTPS for every other value.
TransportFactory RealTransportFactory(TransportQuestions questions = TransportQuestions::Never);

// Sets a new transport up for a profile's server, not connected: the same for a run's own session
// and for its deletion session. The owner sets its own on_log and on_progress.
void SetUpForServer(TBaseTransport& transport, profiles::CustomFtpServer& profile, const std::string& data_folder,
                    int32_t log_time_stamp);

}  // namespace runner
