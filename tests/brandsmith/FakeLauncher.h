// Files that look like a built launcher to Brandsmith: a program image with an appended resource
// bundle carrying the launcher marker.
#pragma once

#include <string>

#include <QBuffer>
#include <QImage>

#include "config/LauncherMarker.h"
#include "platform/ResourceWriter.h"
#include "platform/Resources.h"
#include "skin/PackWriter.h"

namespace brandsmithtest {

inline const std::string kProgramImage =
    "\x7f"
    "ELF fake launcher program image";

inline std::string FakeLauncher(
    const std::string& markerBytes = std::string(config::kLauncherMarkerBytes)) {
  platform::ResourceWriter writer;
  writer.Add(platform::RT_RCDATA,
             platform::ResourceId::Name(QString::fromLatin1(config::kLauncherMarkerName)),
             markerBytes);
  writer.AddString(0, QStringLiteral("Loading..."));
  return kProgramImage + writer.Build(kProgramImage.size());
}

inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
inline const std::string kFont = std::string("\0\1\0\0", 4) + "rest of a font";

// A sound image pack holding one small real PNG picture.
inline std::string ImagePack() {
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(qRgba(200, 120, 40, 128));
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  image.save(&png, "PNG");
  return skin::WritePack({{-1, png.data().toStdString()}});
}

}  // namespace brandsmithtest
