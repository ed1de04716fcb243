// The session's proxy from the environment, and the autostart entry of the desktop program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/Autostart.h"
#include "platform/SystemProxy.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// Sets the proxy variables for one case and restores them afterwards.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : kProxyVariables) {
      if (const char* value = getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kProxyVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The proxy variables, case by case: which scheme gets which host and port, credentials dropped.
TEST(SystemProxy, EnvironmentTable) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    zeProxySettings expected;
  };
  const Case cases[] = {
      {{}, {"", -1, "", -1, "", -1, "", -1, "", -1, true}},
      {{{"http_proxy", "http://proxy.example:3128"}}, {"", -1, "", -1, "proxy.example", 3128, "", -1, "", -1, false}},
      {{{"HTTPS_PROXY", "https://user:secret@secure.example:8443/"}},
       {"", -1, "", -1, "", -1, "secure.example", 8443, "", -1, false}},
      {{{"all_proxy", "proxy.example:8080"}},
       {"proxy.example", 8080, "", -1, "proxy.example", 8080, "proxy.example", 8080, "", -1, false}},
      {{{"all_proxy", "socks5h://u:p@socks.example:1080"}, {"http_proxy", "http://web.example:80"}},
       {"", -1, "", -1, "web.example", 80, "", -1, "socks.example", 1080, false}},
      {{{"ALL_PROXY", "http://a.example:1"}, {"https_proxy", "http://b.example:2"}},
       {"a.example", 1, "", -1, "a.example", 1, "b.example", 2, "", -1, false}},
      {{{"http_proxy", "http://lower.example:1"}, {"HTTP_PROXY", "http://upper.example:2"}},
       {"", -1, "", -1, "lower.example", 1, "", -1, "", -1, false}},
      {{{"http_proxy", "http://noport.example"}}, {"", -1, "", -1, "noport.example", -1, "", -1, "", -1, false}},
      {{{"http_proxy", "http://bad.example:99999"}}, {"", -1, "", -1, "bad.example", -1, "", -1, "", -1, false}},
      {{{"http_proxy", "http://[::1]:3128"}}, {"", -1, "", -1, "::1", 3128, "", -1, "", -1, false}},
  };
  for (const Case& c : cases) {
    ProxyEnvironment environment;
    std::string what;
    for (const auto& [name, value] : c.variables) {
      setenv(name, value, 1);
      what += std::string(name) + "=" + value + " ";
    }
    zeProxySettings proxy;
    proxy.http_ip = "stale";
    ReadSystemProxySettings(proxy);
    EXPECT_EQ(proxy, c.expected) << what;
  }
}

// The entry under $XDG_CONFIG_HOME: written for a path with a blank and "%", read back as enabled,
// switched off by Hidden=true, removed again.
TEST(Autostart, EntryForAPathWithBlankAndPercent) {
  testsupport::TempDir dir;
  const char* old = getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);

  EXPECT_EQ(AutostartFilePath(), (dir.path() / "config/autostart/quillbeck.desktop").string());
  EXPECT_FALSE(IsAutostartEnabled());
  const std::string program = "/opt/Quill beck/100%/quillbeck";
  std::string error;
  ASSERT_TRUE(EnableAutostart(program, &error)) << error;
  const std::string entry = testsupport::ReadFile(AutostartFilePath());
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Quillbeck\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"/opt/Quill beck/100%%/quillbeck\"\n"), std::string::npos) << entry;
  EXPECT_TRUE(IsAutostartEnabled());

  testsupport::WriteFile(AutostartFilePath(), entry + "Hidden = true\n");
  EXPECT_FALSE(IsAutostartEnabled());
  ASSERT_TRUE(DisableAutostart(&error)) << error;
  EXPECT_FALSE(std::filesystem::exists(AutostartFilePath()));
  EXPECT_TRUE(DisableAutostart(&error));  // nothing to remove is fine

  EXPECT_FALSE(EnableAutostart("/opt/a\nb", &error));
  EXPECT_FALSE(EnableAutostart("relative/quillbeck", &error));
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// The Exec value: quoting and escaping by the Desktop Entry rules.
TEST(Autostart, ExecQuoting) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/quillbeck", "/usr/bin/quillbeck"}, {"/opt/my app/quillbeck", "\"/opt/my app/quillbeck\""},
      {"/opt/$HOME/q", "\"/opt/\\\\$HOME/q\""},     {"/opt/a\"b/q", "\"/opt/a\\\\\"b/q\""},
      {"/opt/a\\b/q", "\"/opt/a\\\\\\\\b/q\""},     {"/opt/50%/q", "/opt/50%%/q"},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(DesktopEntryExec(program), exec) << program;
}

}  // namespace
}  // namespace platform
