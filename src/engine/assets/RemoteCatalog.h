#pragma once
// The catalog of a published story (storyctl publish), fetched from BASE/catalog.json over
// HTTP(S) with the download client's TLS and redirect rules. The catalog has no digest of its
// own to check against; what it lists is checked file by file when it is downloaded.
#include "engine/assets/Catalog.h"

#include <string>

namespace Engine::Assets
{

// Refuses a body over 16 MiB. On failure the result carries one error naming the URL.
CatalogParseResult FetchCatalog(const std::string& baseUrl, double timeoutSeconds = 30.0);

} // namespace Engine::Assets
