// Fetching what the local check left: large files one GET each, the rest in batches through the
// server's "download.php". Every byte goes through the decoder, which writes and verifies the files
// in list order.
#pragma once

#include <string>
#include <string_view>

#include "engine/FileList.h"

namespace engine {

class TDownloaderThread;

// True when every entry was fetched and verified (or there was nothing to fetch); false after a
// failure it has reported.
bool FetchChangedFiles(TDownloaderThread& run, FileList& list);

// Creates the folders the entries' paths need, parents first.
void CreateFolders(const FileList& list);

// bzip2 compression of a batch's name list.
std::string CompressList(std::string_view names);
// The form body of a batch request for `names` ("*"-separated): "files=" and the compressed list,
// percent-encoded.
std::string BatchRequestBody(std::string_view names);

// The GET address of an entry's compressed copy: the path with "/" separators, percent-encoded
// with its "/" kept, + ".bz2".
std::string EntryAddress(const String& serverAddress, const String& path);

}  // namespace engine
