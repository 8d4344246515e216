/*
 * Builds the path of a run's parts folder and of the files in it, each named by index and suffix.
 */
#include "engine/ReplyDecoder.h"

#include "engine/DownloaderThread.h"

namespace engine {

String PartsFolder(const TDownloaderThread& run) {
  return run.LauncherFolder() + QString::fromLatin1(kPartsFolder);
}

std::string PartPath(const TDownloaderThread& run, size_t index, const char* suffix) {
  return (PartsFolder(run) + u'/' + QString::number(index) + QString::fromLatin1(suffix))
      .toStdString();
}

}  // namespace engine
