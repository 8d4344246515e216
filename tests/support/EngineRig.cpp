/*
 * Hands an update run its catalog, settings and observer and keeps what it reports; the settings
 * point back into the rig, so the rig must outlive them.
 */
#include "EngineRig.h"

#include "TempDir.h"
#include "config/Catalog.h"

namespace testsupport {

void LoadEnglishCatalog(platform::TStringList& list) {
  const auto entries =
      config::ParseCatalogSource(ReadFile(std::string(DUSK_SOURCE_DIR) + "/resources/catalog.txt"));
  list.Clear();
  // Stops at the first missing id, so index equals id: ids 0, 1 and 3 give two entries.
  for (uint32_t id = 0; entries.count(id); ++id) list.Add(entries.at(id));
}

EngineRig::EngineRig() {
  LoadEnglishCatalog(catalog);
}

engine::DownloadSettings EngineRig::Settings(const std::string& serverAddress) {
  engine::DownloadSettings s;
  s.ServerAddress = std::string(serverAddress);
  s.GamePath = std::string("game");
  s.GameFolder = gameFolder.Path().string() + "/";
  s.Catalog = &catalog;
  // A later run starts from the maximum the previous one left showing.
  s.ShownTotalMax = observer.shown.totalMax;
  s.CloseApplication = [this] { closedApplication = true; };
  return s;
}

void EngineRig::Run(const engine::DownloadSettings& settings) {
  engine::TDownloaderThread run(settings, observer, stamp);
  run.Start();
  run.WaitFor();
  saved = run.Saved();
}

}  // namespace testsupport
