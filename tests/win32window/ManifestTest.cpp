// The launcher executable carries its manifest: per-monitor DPI awareness, no elevation.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/windows/Wide.h"

namespace {

// The launcher's RT_MANIFEST resource 1, as the loader reads it; empty when there is none.
std::string LauncherManifest() {
  HMODULE module = ::LoadLibraryExW(platform::os::Wide(DUSK_LAUNCHER).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return {};
  std::string text;
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    if (bytes) text.assign(bytes, ::SizeofResource(module, found));
  }
  ::FreeLibrary(module);
  return text;
}

TEST(ManifestTest, TheLauncherDeclaresPerMonitorDpiAwarenessAndNoElevation) {
  const std::string manifest = LauncherManifest();
  ASSERT_FALSE(manifest.empty()) << DUSK_LAUNCHER << " has no manifest";
  for (const char* part : {">true/pm</dpiAware>", ">PerMonitorV2</dpiAwareness>",
                           "level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

}  // namespace
