// Fetching what the local check left: large files one GET each, the rest in batches through the
// server's "download.php", several requests in flight at once (FetchPipeline). Every byte goes
// through its request's decoder, which writes and verifies that request's files in order.
#pragma once

#include <string>
#include <string_view>

#include "engine/FileList.h"
#include "engine/RunObserver.h"
#include "engine/ServerUrl.h"

namespace engine {

// Entries whose compressed copy is larger are fetched by a request of their own.
constexpr int64_t SingleFileLimit = 9'437'184;
// A batch is sent as soon as the running total of its sizes is greater.
constexpr uint32_t BatchLimit = 18'874'368;

// What download.php takes in one request: at most `names` names, whose list (unpacked, "*"
// between names) is at most `listBytes` long. The server refuses more (its MAX_NAMES and
// MAX_NAME_LIST_BYTES, server/README.md), so a batch is also sent before one more name would
// pass either. The two sides' figures must stay equal.
struct BatchCap {
  size_t names;
  size_t listBytes;
};
constexpr BatchCap ServerBatchCap{200'000, 16 * 1024 * 1024};

struct FetchContext;

// True when every entry was fetched and verified (or there was nothing to fetch); false after a
// failure it has reported.
bool FetchChangedFiles(FetchContext& run, FileList& list);

// Creates the folders the entries' paths need beneath `gameFolder`, parents first; `observer`
// shows what failed.
void CreateFolders(const FileList& list, const std::string& gameFolder, RunObserver& observer);

// bzip2 compression of a batch's name list.
std::string CompressList(std::string_view names);
// The form body of a batch request for `names` ("*"-separated): "files=" and the compressed list,
// percent-encoded.
std::string BatchRequestBody(std::string_view names);

}  // namespace engine
