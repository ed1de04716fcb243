// The remote explorer and its properties dialog for the screenshot helper, on a sample listing
// served by a small in-memory transport (no server is reached).
#include <QLineEdit>

#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/RemoteDialogs.h"
#include "desktop/explorer/RemoteListModel.h"
#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/shell/FormTranslation.h"
#include "engine/transports/BaseTransport.h"

namespace desktop::explorer {
namespace {

using screenshots::Context;

// Answers with one folder of sample entries.
class SampleTransport : public TBaseTransport {
 public:
  // Plays a fixed login dialogue into the log and marks the session connected without opening a
  // socket, so it cannot fail.
  bool Connect() override {
    Log(" Connecting to files.example.invalid");
    Log(" <= 220 Welcome");
    Log(" => USER backup");
    Log(" <= 230 Login successful.");
    connected = true;
    return true;
  }
  int32_t ChangeDirectory(std::string folder) override {
    // Root may arrive as "" or "/"; both are stored as "/". Trailing slashes are then cut while
    // more than one character is left, so "/pub//" becomes "/pub" and "/" stays whole.
    folder_ = folder.empty() || folder == "/" ? "/" : folder;
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    // 1 stands for a changed folder (0 is refused, -1 an error), so any path is accepted, whether
    // or not the sample listing names it.
    return 1;
  }
  std::string GetCurrentDir() override { return folder_; }
  // The arguments are ignored: whichever folder was entered, the same six entries come back.
  bool ListDirectory(std::string, std::string, bool) override {
    Log(" => LIST");
    Log(" <= 150 Here comes the directory listing.");
    Log(" <= 226 Directory send OK.");
    // A fixed time keeps the rows the same from one run to the next. The properties dialog below
    // repeats it.
    const platform::DateTime time = platform::DateTime::Encode(2024, 3, 14, 9, 26);
    // Without clearing first, a second listing on the same transport would append and show twelve
    // rows instead of six.
    listing.clear();
    for (const TransportListingItem& item : {
             TransportListingItem{.name = "incoming", .is_dir = true, .time = time, .permissions = "drwxrwxr-x"},
             TransportListingItem{.name = "archive", .is_dir = true, .time = time, .permissions = "drwxr-xr-x"},
             TransportListingItem{
                 .name = "report-2024-03.pdf", .size = 1284117, .time = time, .permissions = "-rw-r--r--"},
             TransportListingItem{.name = "backup.tar.gz", .size = 73400320, .time = time, .permissions = "-rw-r-----"},
             TransportListingItem{.name = "readme.txt", .size = 2048, .time = time, .permissions = "-rw-r--r--"},
             TransportListingItem{.name = "deploy.sh", .size = 913, .time = time, .permissions = "-rwxr-xr-x"},
         })
      listing.push_back(item);
    return true;
  }
  void Disconnect() override { connected = false; }

 private:
  // Starts at the root, so GetCurrentDir has a valid answer even before the first ChangeDirectory.
  std::string folder_ = "/";
};

ExplorerContext SampleContext(const Context& c) {
  ExplorerContext context;
  context.dataFolder = c.dataFolder;
  context.languageFile = LanguageFilePath(c.dataFolder, c.language);
  // The address carries a folder after the host name. Neither this lambda nor the factory captures
  // anything, so both stay valid after the screenshot context is gone.
  context.fillProfile = [](profiles::CustomFtpServer& profile) {
    profile.server_ip = "files.example.invalid/pub";
    profile.server_user_name = "backup";
  };
  // The number passed in is ignored; each call makes a new transport, which begins unconnected by
  // this class and at "/".
  context.transportFactory = [](int32_t) { return std::make_unique<SampleTransport>(); };
  return context;
}

const bool registered = [] {
  screenshots::Register(QStringLiteral("explorer"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto window = std::make_unique<TFTPExplorer>(SampleContext(c), c.mainWindow);
    window->resize(1000, 640);
    return window;
  });
  screenshots::Register(QStringLiteral("explorer-properties"), [](const Context& c) -> std::unique_ptr<QWidget> {
    // The texts as the explorer hands them over, from the language's "ftpexplorer" element.
    TFTPExplorer explorer(SampleContext(c));
    // The local explorer serves only as the form to translate and ends with this builder, so the
    // dialog is given the main window and takes its texts from these slots.
    TextSlots texts;
    TranslateForm(&explorer, LanguageFilePath(c.dataFolder, c.language), QStringLiteral("ftpexplorer"),
                  ExplorerTranslationRows(), &texts);
    // Gives the slot's text, or the English one when the key is absent. A key that is present with
    // an empty text stays empty.
    auto text = [&](const char* key, const char* english) {
      return texts.value(QLatin1String(key), QString::fromLatin1(english));
    };
    // The texts are matched to the fields by position, not by key, so their order must follow the
    // declaration of PropertyTexts; S1835 therefore stands last despite the gap in numbers.
    const PropertyTexts property{
        text("S1361", "Properties"), text("S1362", "Type of file:"), text("S1363", "Size:"),
        text("S1364", "Modified:"),  text("S1365", "Attributes:"),   text("S1366", "Owner:"),
        text("S1367", "Group:"),     text("S1368", "Over:"),         text("S1369", "Numeric value:"),
        text("S1370", "Cancel"),     text("S1371", "Unknown type"),  text("S1372", "bytes"),
        text("S1373", "Read"),       text("S1374", "Write"),         text("S1375", "Execute"),
        text("S1835", "Address")};
    // The size and time as the list shows them, in the language's locale.
    const QLocale locale = LanguageLocale(LanguageFilePath(c.dataFolder, c.language));
    // These values repeat the deploy.sh entry of the sample listing and must be changed together
    // with it. The mode is written twice: rwx is 4+2+1 = 7 and r-x is 4+1 = 5, so -rwxr-xr-x goes
    // with 755.
    return std::make_unique<TPropForm>(
        c.mainWindow, property, QStringLiteral("deploy.sh"), QStringLiteral("shell script"), locale.toString(913),
        ListingTimeText(platform::DateTime::Encode(2024, 3, 14, 9, 26), locale), QStringLiteral("-rwxr-xr-x"),
        QStringLiteral("ftp://files.example.invalid/pub/deploy.sh"), QStringLiteral("755"));
  });
  return true;
}();

}  // namespace
}  // namespace desktop::explorer
