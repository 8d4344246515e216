// The settings of the update run the form starts: what the launcher carries, bounded as the engine
// takes it.
#include <gtest/gtest.h>

#include "config/Settings.h"
#include "form/RunSettings.h"
#include "platform/StringList.h"

namespace {

// A setting from 1 to kMaxConnections is kept; 0, a negative number or one above the limit gives
// kMaxConnections, so 4 of the 6 rows expect the same value.
TEST(RunSettings, ConnectionsAreTheLaunchersWhenAllowedAndTheDefaultOtherwise) {
  const struct {
    int setting;
    int connections;
  } cases[] = {{0, engine::kMaxConnections},
               {1, 1},
               {3, 3},
               {engine::kMaxConnections, engine::kMaxConnections},
               {engine::kMaxConnections + 1, engine::kMaxConnections},
               {-1, engine::kMaxConnections}};
  const platform::TStringList catalog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // AppSettings is global, so each row starts from fresh settings and sees only its own
    // connection count.
    config::AppSettings = config::Settings();
    config::AppSettings.ServerAddress = std::string("https://up.example.org/");
    config::AppSettings.Connections = c.setting;
    const engine::DownloadSettings s =
        form::RunSettings(false, catalog, 0, std::string("/games/dusk/"), {}, {});
    EXPECT_EQ(s.Connections, c.connections);
    EXPECT_EQ(s.ServerAddress, std::string("https://up.example.org/"));
  }
  // Leaves the defaults behind for whichever test runs next in this process.
  config::AppSettings = config::Settings();
}

}  // namespace
