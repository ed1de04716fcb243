/*
 * Runs each look at a remote file on its own thread with its own transport, and delivers the
 * result through the event loop of the probe's thread. Look starts the thread, LookNow does the
 * session's work in order (connect, list, ask for the time), and SameVersion compares two results.
 * The list of running looks is touched only by Look and the destructor; a worker shares just its
 * ended flag.
 */
#include "desktop/explorer/RemoteFileProbe.h"

#include <QMetaObject>

#include "desktop/explorer/RemoteNames.h"
#include "engine/profiles/ProfileTypes.h"
#include "engine/runner/TransportFactory.h"

namespace desktop {
namespace {

RemoteFileState LookNow(TBaseTransport& transport, const profiles::CustomFtpServer& profile,
                        const std::string& remotePath) {
  RemoteFileState state;
  // "/pub/notes.txt" splits into "/pub/" and "notes.txt"; a path without a slash has an empty
  // folder.
  const size_t slash = remotePath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : remotePath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
  if (!transport.Connect()) {
    state.failure = transport.last_failure;
    return state;
  }
  // Set before listing, so a caller can tell a failed login from a folder that could not be
  // listed.
  state.reached = true;
  const bool sftp = profiles::IsSftp(profile.protocol_type);
  // FTP lists the working folder; SFTP lists the folder it is given.
  if (!sftp && !folder.empty() && transport.ChangeDirectory(folder) != 1) return state;
  if (!transport.ListDirectory(sftp ? folder : std::string(), std::string(), profile.list_command_index == 2)) {
    transport.Disconnect();
    return state;
  }
  state.known = true;
  const TransportListing listing = transport.Listing();
  for (size_t i = 0; i < listing.size(); ++i) {
    state.siblings << RemoteText(listing.Name(i));
    // A folder of the same name counts as a sibling, not as the file.
    if (listing.Name(i) != name || listing.IsDir(i)) continue;
    state.exists = true;
    state.size = listing.Size(i);
    state.time = QString::number(listing.Time(i).Value(), 'f', 8);
  }
  // The name goes into a command line only when it cannot end that line.
  const bool plainName = name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
  if (!sftp && plainName && transport.SendCommand("MDTM " + name) == 213) {
    state.time = QString::fromStdString(transport.GetLastReplyText());
    // A listing without a file the server has by name (a folder it lists empty for this user)
    // tells nothing of the file.
    if (!state.exists) state.known = false;
  }
  transport.Disconnect();
  return state;
}

}  // namespace

bool SameVersion(const RemoteFileState& a, const RemoteFileState& b) {
  // One known and one unknown state count as different.
  if (!a.known || !b.known) return !a.known && !b.known;
  return a.exists == b.exists && a.size == b.size && a.time == b.time;
}

RemoteFileProbe::RemoteFileProbe(QObject* parent) : QObject(parent) {}

RemoteFileProbe::~RemoteFileProbe() {
  // All are asked to stop before the first join, so they wind down together.
  for (Running& look : looks_) look.thread.request_stop();
  looks_.clear();  // joins each
}

void RemoteFileProbe::Look(const profiles::CustomFtpServer& profile, const QString& dataFolder,
                           const QString& remotePath, std::function<void(const RemoteFileState&)> done) {
  std::erase_if(looks_, [](const Running& look) { return look.ended->load(); });  // joins at once
  Running& look = looks_.emplace_back();
  // The worker holds copies, because the caller's references may be gone before it runs.
  look.thread = std::jthread([this, ended = look.ended, profile = profile, folder = dataFolder.toStdString(),
                              path = RemoteBytes(remotePath), done = std::move(done)](std::stop_token stop) mutable {
    RemoteFileState state;
    try {
      std::unique_ptr<TBaseTransport> transport = runner::RealTransportFactory()(profile.protocol_type);
      transport->data_folder = folder;
      transport->ApplyServerSettings(&profile);
      // Declared after the transport, so it is unregistered before the transport is destroyed.
      std::stop_callback abort(stop, [&transport] { transport->Abort(); });
      if (!stop.stop_requested()) state = LookNow(*transport, profile, path);
    } catch (...) {
      state = RemoteFileState();  // a look that went wrong tells nothing
    }
    ended->store(true);
    // A look that was broken off never calls done.
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), state] { done(state); }, Qt::QueuedConnection);
  });
}

}  // namespace desktop
