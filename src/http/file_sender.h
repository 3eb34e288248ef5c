// The file sending of the HTTP layer: answers a GET or HEAD with a file from
// disk, with byte ranges, "Last-Modified" / "If-Modified-Since" and no
// compression. The body is a FileBody (an open descriptor and a range), which
// the server sends in bounded chunks, so no file is ever held in memory.
#pragma once

#include <string>

#include "http/mime_types.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::http {

struct FileSendOptions {
    // Sent as given; when empty the type comes from the MIME table by the file
    // name's extension, and failing that from the file's first bytes.
    std::string contentType;
    // The "Cache-Control" value; no such header when empty.
    std::string cacheControl;
};

// The path is used as given (a relative path is taken from the working
// directory); callers pass only paths they stored themselves. A file that does
// not exist answers 404 "file not found" with the path written to the program
// log only, never to the client.
Response sendFile(const Request& request, const std::string& path, const FileSendOptions& options = {},
                  const MimeTypes& mimeTypes = MimeTypes::system());

}  // namespace auralcrate::http
