// Fetching what the local check left: large files one GET each, the rest in batches through the
// server's "download.php". Every byte goes through the decoder, which writes and verifies the files
// in list order.
#pragma once

#include <string>
#include <string_view>

#include "engine/FileList.h"
#include "engine/RunObserver.h"
#include "engine/ServerUrl.h"

namespace engine {

class TDownloaderThread;

// True when every entry was fetched and verified (or there was nothing to fetch); false after a
// failure it has reported.
bool FetchChangedFiles(TDownloaderThread& run, FileList& list);

// Creates the folders the entries' paths need beneath `gameFolder`, parents first; `observer`
// shows what failed.
void CreateFolders(const FileList& list, const std::string& gameFolder, RunObserver& observer);

// bzip2 compression of a batch's name list.
std::string CompressList(std::string_view names);
// The form body of a batch request for `names` ("*"-separated): "files=" and the compressed list,
// percent-encoded.
std::string BatchRequestBody(std::string_view names);

}  // namespace engine
