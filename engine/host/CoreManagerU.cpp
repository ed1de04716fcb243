#include "engine/host/CoreManagerU.h"

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <span>
#include <utility>

#include "engine/host/EngineSettings.h"
#include "engine/host/Journal.h"
#include "engine/profiles/ProfileReader.h"
#include "engine/runner/OwnFiles.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "resources/BuiltinFiles.h"

using namespace ipc;  // the command codes
using host::kCommandWaitSlice;

namespace {

// The full path of this library file (the engine's module).
std::string LibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void JournalWriteFailures(const std::string& folder, std::span<const std::string_view> names,
                          const quil_builtin::WriteResults& results) {
  for (size_t i = 0; i < names.size(); ++i)
    if (results[i].result == quil_builtin::WriteResult::kFailed)
      host::JournalError("Unable to write " + folder + std::string(names[i]) + ": " +
                         platform::ErrorText(results[i].error));
}

}  // namespace

TCoreManager::TCoreManager(bool serviceMode, runner::TransportFactory transports)
    : Transports(std::move(transports)), Notifications_(serviceMode), ServiceMode_(serviceMode) {
  std::string error;
  Channel = std::make_unique<CommandReceiver>(ServiceMode_, &error);
  if (!error.empty()) host::JournalError("Unable to create " + error);
  std::this_thread::sleep_for(kStartPause);
  ModulePath = LibraryPath();
  ResolveDataFolders();
  PrepareDataFiles(/*builtinFilesBeside=*/true);
  ReadEngineSettingsSection("tune");
  LoadTasks(DataFolder_ + "servers.xml", -1, true);
  MarkRowsSharingALog();
  Starting = false;
}

TCoreManager::~TCoreManager() {
  Terminate();
  if (Thread.joinable()) Thread.join();
  // Every worker is told to stop first, so their ends overlap, then each is waited for: no
  // worker outlives the library's code, and slow ones do not add up.
  for (auto& task : Tasks) task->RequestStop();
  while (!Tasks.empty()) DeleteTask(0);
}

void TCoreManager::Start() {
  Thread = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

void TCoreManager::Terminate() {
  Terminated = true;
  Thread.request_stop();
}

// ---------------------------------------------------------------------------------------------
// Start-up

std::string TCoreManager::DataFolderFor(bool serviceMode) {
  std::string folder = platform::DataFolder(serviceMode);
  if (folder.empty()) folder = FolderOf(LibraryPath());
  if (folder.back() != '/') folder += '/';
  return folder;
}

void TCoreManager::ResolveDataFolders() { DataFolder_ = DataFolderFor(ServiceMode_); }

void TCoreManager::PrepareDataFiles(bool builtinFilesBeside) {
  std::string error;
  // The task logs live in LOG/; the workers write there but do not make the folder. In the
  // service's shared data folder it is the group's, and so is each log in it, whichever engine (the
  // service, or a member's run by hand) made them first.
  if (!platform::MakeSharedFolder(DataFolder_ + "LOG", ServiceMode_ ? 0770 : 0700, &error))
    host::JournalError("The task logs cannot be written: " + error);
  else
    ShareTaskLogs();
  if (!runner::SettleRecordsFolder(DataFolder_, &error)) host::JournalError(error);
  // The missing language files and a missing settings.xml are written as one group: a start
  // beside a busy disk then waits for it about once, not twice for each file. At the start nothing
  // waits for them: the engine and its workers read a settings.xml on its way as the built-in one,
  // and a file on its way is not there yet for other programs, never there in part.
  std::vector<std::string_view> builtinFiles(quil_builtin::kLanguageFiles.begin(), quil_builtin::kLanguageFiles.end());
  builtinFiles.push_back(quil_builtin::kDefaultSettings);
  BuiltinFilesBeside.reset();  // an earlier group ends first: it may be writing these very files
  if (builtinFilesBeside) {
    BuiltinFilesBeside = std::make_unique<quil_builtin::BackgroundGroupWrite>(
        builtinFiles, DataFolder_, ServiceMode_,
        [folder = DataFolder_](std::span<const std::string_view> names, const quil_builtin::WriteResults& results) {
          JournalWriteFailures(folder, names, results);
        });
  } else {
    // A settings.xml that could not be written is told below, where it is tried once more.
    const quil_builtin::WriteResults written =
        quil_builtin::WriteToFolderIfMissing(builtinFiles, DataFolder_, ServiceMode_);
    JournalWriteFailures(DataFolder_, quil_builtin::kLanguageFiles, written);
  }
  std::string detail;
  // A file that cannot be read is told where the engine reads it (ReadEngineSettingsSection).
  if (host::EnsureSettingsFile(DataFolder_, &detail, ServiceMode_) == host::SettingsFileStatus::kFailed)
    host::JournalError(detail);
  ::unlink((DataFolder_ + "intlang.ilg").c_str());
}

void TCoreManager::ShareTaskLogs() {
  const std::string folder = DataFolder_ + "LOG";
  if (!platform::SharedFolderAccess(folder)) return;
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) names.push_back(it->path().filename().string());
  for (const std::string& failure : platform::ShareFolderFiles(folder, names))
    host::JournalError("A task log stays unshared: " + failure);
}

void TCoreManager::ReadEngineSettingsSection(const std::string& section) {
  if (section != "tune") return;
  host::EngineSettings settings;
  std::string detail;
  if (host::ReadEngineSettings(DataFolder_, settings, &detail)) {
    if (!detail.empty()) host::JournalError(detail);
    ExtensionList = settings.extensions;
    SettingsInForce = true;
    SettingsNotice.clear();
    for (auto& task : Tasks) task->NoteSettingsProblem({});
  } else {
    // A file broken by hand never changes how files move: the settings in force stay (at the
    // start, when there are none yet, the built-in ones). The file is left as the user left it.
    std::string message = "Unable to read the settings: " + detail + ". ";
    if (SettingsInForce) {
      message += "The settings in force are kept; the file is left as it is.";
    } else {
      message += "The built-in settings are used; the file is left as it is.";
      ExtensionList = host::BuiltinEngineSettings().extensions;
      SettingsInForce = true;
    }
    TellSettingsUnreadable(message);
  }
  TzeFTPClientThread::SetExtensionList(ExtensionList);
}

void TCoreManager::TellSettingsUnreadable(const std::string& message) {
  host::JournalError(message);
  SettingsNotice = " [Error] " + message;
  for (auto& task : Tasks) task->NoteSettingsProblem(SettingsNotice);
  Notifications_.Send(ipc::nkSettingsUnreadable, {});
}

bool TCoreManager::ReadTaskRows(const std::string& path, TaskRows& rows) {
  rows.servers.clear();
  rows.identities.clear();
  if (::access(path.c_str(), F_OK) != 0) return false;  // no servers.xml: no task to load or check
  std::string error;
  if (!profiles::LoadServersDocument(path, rows.doc, &error)) {
    host::JournalError("Unable to read " + path + ": " + error);
    return false;
  }
  rows.servers = profiles::ServerNodes(rows.doc);
  for (pugi::xml_node server : rows.servers) {
    profiles::CustomFtpServer profile;
    profiles::ReadServerProfile(server, profile);  // its lines are told when the row is loaded
    rows.identities.push_back(profile.server_log_file_name);
  }
  return true;
}

bool TCoreManager::RowsMatchWorkers(const TaskRows& rows, int32_t skippedRow, size_t extraRows) const {
  if (rows.identities.size() != TaskIdentities.size() + extraRows) return false;
  for (size_t row = 0; row < TaskIdentities.size(); ++row)
    if (static_cast<int32_t>(row) != skippedRow && rows.identities[row] != TaskIdentities[row]) return false;
  return true;
}

bool TCoreManager::LoadTasks(const std::string& path, int32_t index, bool add) {
  TaskRows rows;
  // A file that is missing or cannot be read tells nothing about its rows: the workers keep theirs.
  if (!ReadTaskRows(path, rows)) return true;
  if (index == -1) {
    for (size_t position = 0; position < rows.servers.size(); ++position)
      CreateOrUpdateTask(rows.servers[position], static_cast<int32_t>(position), add);
    return true;
  }
  if (index < 0 || static_cast<size_t>(index) >= rows.servers.size()) {
    host::JournalError("servers.xml has no task " + std::to_string(index));
    // Fewer rows than the command expects: the file was changed by hand.
    if (RowsMatchWorkers(rows, -1, 0)) return true;
    AlignWorkersWithFile(rows, add ? "12" : "14");
    return false;
  }
  if (!RowsMatchWorkers(rows, index, add ? 1 : 0)) {
    AlignWorkersWithFile(rows, add ? "12" : "14");
    return false;
  }
  CreateOrUpdateTask(rows.servers[index], index, add);
  return true;
}

void TCoreManager::AlignWorkersWithFile(const TaskRows& rows, const std::string& command) {
  host::JournalError("servers.xml was changed outside the program (engine command " + command + " found " +
                     std::to_string(rows.servers.size()) + " tasks in it for " + std::to_string(Tasks.size()) +
                     " workers, or in another order): every worker is brought into line with the file");
  RowsRealigned = true;
  std::vector<std::unique_ptr<TzeFTPClientThread>> workers = std::move(Tasks);
  const std::vector<std::string> identities = std::move(TaskIdentities);
  Tasks.clear();
  TaskIdentities.clear();
  // Each row takes the first worker left with its task; rows of one name (which the program never
  // writes) take one worker each, in order.
  std::vector<int> source(rows.servers.size(), -1);
  std::vector<bool> taken(workers.size(), false);
  for (size_t row = 0; row < rows.servers.size(); ++row)
    for (size_t worker = 0; worker < workers.size(); ++worker)
      if (!taken[worker] && identities[worker] == rows.identities[row]) {
        source[row] = static_cast<int>(worker);
        taken[worker] = true;
        break;
      }
  // The workers of tasks that left the file end before any new worker starts, so that no moment
  // has two workers on one task; they are told together, so their ends overlap.
  for (size_t worker = 0; worker < workers.size(); ++worker)
    if (!taken[worker]) workers[worker]->RequestStop();
  for (size_t worker = 0; worker < workers.size(); ++worker)
    if (!taken[worker]) workers[worker]->StopThread();
  for (size_t row = 0; row < rows.servers.size(); ++row) {
    const int32_t position = static_cast<int32_t>(row);
    if (source[row] < 0) {
      CreateOrUpdateTask(rows.servers[row], position, true);
      continue;
    }
    Tasks.push_back(std::move(workers[source[row]]));
    TaskIdentities.push_back(rows.identities[row]);
    CreateOrUpdateTask(rows.servers[row], position, false);
    Tasks[row]->SetTaskIndex(position);
  }
  if (Tasks.empty()) Notifications_.Close();
}

void TCoreManager::CheckRowsAfter(int32_t command) {
  TaskRows rows;
  if (ReadTaskRows(DataFolder_ + "servers.xml", rows) && !RowsMatchWorkers(rows, -1, 0))
    AlignWorkersWithFile(rows, std::to_string(command));
}

void TCoreManager::CreateOrUpdateTask(pugi::xml_node server, int32_t position, bool add) {
  profiles::CustomFtpServer profile;
  for (const std::string& line : profiles::ReadServerProfile(server, profile))
    host::JournalError("Task " + std::to_string(position) + ": " + line);
  // A task log is cleared only when the engine starts, never on a reload.
  if (Starting) profiles::ClearTaskLog(DataFolder_, profile);
  if (add) {
    if (Tasks.empty()) Notifications_.Open();
    auto worker = std::make_unique<TzeFTPClientThread>(position, profile, DataFolder_, Notifications_,
                                                       platform::SystemClock(), Transports);
    worker->SetTaskIndex(position);
    worker->NoteSettingsProblem(SettingsNotice);  // a task added while settings.xml is unreadable
    worker->SetServiceMode(ServiceMode_);
    worker->SetSharedLogRow(EarlierRowWithLog(position, profile.server_log_file_name));
    worker->Start();
    Tasks.push_back(std::move(worker));
    TaskIdentities.push_back(profile.server_log_file_name);
  } else if (static_cast<size_t>(position) < Tasks.size()) {
    Tasks[position]->SetServiceMode(ServiceMode_);
    Tasks[position]->ApplySettings(profile);
    TaskIdentities[position] = profile.server_log_file_name;
  }
}

int32_t TCoreManager::EarlierRowWithLog(int32_t row, const std::string& log) const {
  if (log.empty()) return -1;
  for (int32_t earlier = 0; earlier < row && static_cast<size_t>(earlier) < TaskIdentities.size(); ++earlier)
    if (TaskIdentities[earlier] == log) return earlier;
  return -1;
}

void TCoreManager::MarkRowsSharingALog() {
  for (size_t row = 0; row < Tasks.size(); ++row) {
    const int32_t position = static_cast<int32_t>(row);
    const int32_t earlier = EarlierRowWithLog(position, TaskIdentities[row]);
    if (earlier >= 0 && SharedLogsTold.insert(TaskIdentities[row] + "\n" + std::to_string(row)).second)
      host::JournalError("servers.xml has the log file " + TaskIdentities[row] + " in the tasks of rows " +
                         std::to_string(earlier + 1) + " and " + std::to_string(row + 1) + ": the task of row " +
                         std::to_string(row + 1) + " does not run until it has a log file of its own");
    Tasks[row]->SetSharedLogRow(earlier);
  }
}

// ---------------------------------------------------------------------------------------------
// Command loop

void TCoreManager::Execute(std::stop_token stop) {
  std::mutex idle;
  std::condition_variable_any idleWake;
  while (!stop.stop_requested() && !Terminated) {
    if (!Channel->CanWait()) {
      // Without its objects the loop has nothing to wait on: it idles in the same slices and
      // opens the channel anew (objects another process shrank come back once nobody holds them).
      std::unique_lock lock(idle);
      idleWake.wait_for(lock, stop, kCommandWaitSlice, [] { return false; });
      Channel.reset();
      Channel = std::make_unique<CommandReceiver>(ServiceMode_);
      continue;
    }
    const auto command = Channel->Next(kCommandWaitSlice);
    if (!command) continue;
    int32_t second = command->second;
    try {
      HandleCommand(command->code, command->first, second, command->taskTag);
    } catch (const std::exception& e) {
      host::JournalError("Engine command " + std::to_string(command->code) + " failed: " + e.what());
    }
    // Not answered when its sender gave up meanwhile: the record may be the next sender's by now.
    Channel->Answer(*command, second);
  }
  Channel.reset();
}

bool TCoreManager::ValidIndex(int32_t index, int32_t command) const {
  if (index >= 0 && static_cast<size_t>(index) < Tasks.size()) return true;
  host::JournalError("Engine command " + std::to_string(command) + " names task " + std::to_string(index) +
                     ", which does not exist; ignored");
  return false;
}

void TCoreManager::Renumber(size_t from) {
  for (size_t position = from; position < Tasks.size(); ++position)
    Tasks[position]->SetTaskIndex(static_cast<int32_t>(position));
}

void TCoreManager::HandleCommand(int32_t command, int32_t first, int32_t& second, int32_t taskTag) {
  DispatchCommand(command, first, second, taskTag);
  MarkRowsSharingALog();  // any command may have changed which rows share a log
}

void TCoreManager::DispatchCommand(int32_t command, int32_t first, int32_t& second, int32_t taskTag) {
  // A run asked for right after the workers were brought into line with a hand-edited file (the
  // desktop program re-reads a row, then runs it) is refused, as RunTaskNow refuses it.
  if (std::exchange(RowsRealigned, false) && command == ecRunTaskNow) {
    TellRunRefused(first);
    second = kTaskNotAtRow;
    return;
  }
  // The sender's list may be older than another desktop program's add, delete or move: a command
  // that names its task acts only on a row that still holds it.
  if (taskTag != kNoTaskTag && !RowHoldsTask(first, taskTag)) {
    TellTaskNotAtRow(command, first);
    second = kTaskNotAtRow;
    return;
  }
  switch (command) {
    case ecAddTask:
      // A new task is the next row: any other index means the rows and the workers differ.
      if (first != static_cast<int32_t>(Tasks.size())) {
        host::JournalError("Engine command 12 adds task " + std::to_string(first) + ", but the next task is " +
                           std::to_string(Tasks.size()) + "; ignored");
        CheckRowsAfter(command);  // rows added or removed by hand
        break;
      }
      LoadTasks(DataFolder_ + "servers.xml", first, true);
      // A file-type list changed while the engine held no task reaches the first new worker.
      if (TuneSettingsPending && !Tasks.empty()) {
        TuneSettingsPending = false;
        ReadEngineSettingsSection("tune");
      }
      SetGuiAttached(GuiAttached);
      break;
    case ecReloadTask:
      if (!ValidIndex(first, command)) {
        CheckRowsAfter(command);  // a row added by hand has no worker yet
        break;
      }
      LoadTasks(DataFolder_ + "servers.xml", first, false);
      SetGuiAttached(GuiAttached);
      break;
    case ecSelectTask: SelectTask(first); break;
    case ecDeleteTask:
      DeleteTask(first);
      CheckRowsAfter(command);
      SetGuiAttached(GuiAttached);
      break;
    case ecSetTaskIndex: SetTaskIndex(first); break;
    case ecRunTaskNow:
      if (!RunTaskNow(first)) second = kTaskNotAtRow;
      break;
    case ecSwapTasks:
      SwapTasks(first, second);
      CheckRowsAfter(command);
      break;
    case ecSetTaskState: SetTaskState(first, second); break;
    case ecTerminateEngine: Terminated = true; break;
    case ecAbortTask: AbortTask(first); break;
    case ecSetGuiAttached: SetGuiAttached(first); break;
    case ecReloadLanguages: ReloadLanguages(); break;
    case ecQueryTaskState:
      if (!QueryTaskState(first, second)) second = kNoTaskState;
      break;
    case ecReloadTuneSettings: ReloadTuneSettings(); break;
    default: break;  // 13 and unknown codes: answered, nothing done
  }
}

void TCoreManager::SelectTask(int32_t index) {
  if (ValidIndex(index, ecSelectTask)) Tasks[index]->SetSelectedTask(index);
}

void TCoreManager::DeleteTask(int32_t index) {
  if (!ValidIndex(index, ecDeleteTask)) return;
  Tasks[index]->StopThread();
  Tasks.erase(Tasks.begin() + index);
  TaskIdentities.erase(TaskIdentities.begin() + index);
  if (Tasks.empty()) Notifications_.Close();
  Renumber(index);
}

void TCoreManager::SetTaskIndex(int32_t index) {
  if (ValidIndex(index, ecSetTaskIndex)) Tasks[index]->SetTaskIndex(index);
}

bool TCoreManager::RunTaskNow(int32_t index) {
  if (!ValidIndex(index, ecRunTaskNow)) {
    CheckRowsAfter(ecRunTaskNow);  // a row added by hand has no worker yet
    RowsRealigned = false;         // nothing was to run
    return false;
  }
  // Only the task the row still names runs; a file whose rows changed by hand runs nothing.
  if (!LoadTasks(DataFolder_ + "servers.xml", index, false)) {
    RowsRealigned = false;  // refused here already
    TellRunRefused(index);
    return false;
  }
  Tasks[index]->SetRunNow(true);
  return true;
}

bool TCoreManager::RowHoldsTask(int32_t index, int32_t taskTag) const {
  return index >= 0 && static_cast<size_t>(index) < Tasks.size() && TaskTag(TaskIdentities[index]) == taskTag;
}

void TCoreManager::TellTaskNotAtRow(int32_t command, int32_t index) {
  const bool isRow = index >= 0 && static_cast<size_t>(index) < Tasks.size();
  host::JournalError("Engine command " + std::to_string(command) + " is for another task than row " +
                     std::to_string(index) + " holds now (" + (isRow ? TaskIdentities[index] : "no task") +
                     "): the task list it came from is out of date; not done");
}

void TCoreManager::TellRunRefused(int32_t index) {
  host::JournalError("Engine command 18 runs task " + std::to_string(index) +
                     ", but servers.xml was changed outside the program and that row may be another task now; not "
                     "run. Open the task list again, then run the task");
}

void TCoreManager::SwapTasks(int32_t first, int32_t second) {
  if (!ValidIndex(first, ecSwapTasks) || !ValidIndex(second, ecSwapTasks)) return;
  std::swap(Tasks[first], Tasks[second]);
  std::swap(TaskIdentities[first], TaskIdentities[second]);
  Tasks[first]->SetTaskIndex(first);
  Tasks[second]->SetTaskIndex(second);
}

void TCoreManager::SetTaskState(int32_t index, int32_t state) {
  if (ValidIndex(index, ecSetTaskState)) Tasks[index]->SetStateCommand(state);
}

void TCoreManager::AbortTask(int32_t index) {
  if (ValidIndex(index, ecAbortTask)) Tasks[index]->AbortTransfer();
}

void TCoreManager::SetGuiAttached(int32_t value) {
  GuiAttached = value;
  Notifications_.SetAttached(value == 1);
}

void TCoreManager::ReloadLanguages() { PrepareDataFiles(/*builtinFilesBeside=*/false); }

bool TCoreManager::QueryTaskState(int32_t index, int32_t& state) {
  if (Tasks.empty() || !ValidIndex(index, ecQueryTaskState)) return false;
  state = Tasks[index]->GetTaskState();
  return true;
}

void TCoreManager::ReloadTuneSettings() {
  // With no task there is no worker to hand the list to: settings.xml is not read now, but
  // before the first task is added.
  if (Tasks.empty()) {
    TuneSettingsPending = true;
    return;
  }
  TuneSettingsPending = false;
  ReadEngineSettingsSection("tune");
}
