#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/sounds.hpp"
#include "platform/http.hpp"
#include "result.hpp"

namespace brivol {

// The sound site's address; every sound the program fetches lives under it.
inline constexpr std::string_view myinstants_base = "https://www.myinstants.com";

// The sound-site HTTP client: a desktop browser's user agent, 20 seconds per request.
HttpClientSettings myinstants_client_settings();

// The sounds listed on a search page of the site, in page order, without repeats.
std::vector<MyinstantsSound> parse_myinstants_page(std::string_view html, std::string_view base);

// Searches the site's French search page. Blocks: run on the blocking pool.
Result<std::vector<MyinstantsSound>> myinstants_search(const HttpClient& client,
                                                       std::string_view base,
                                                       std::string_view query);

// Downloads one sound of the site; an address elsewhere is refused. Blocks.
Result<std::string> myinstants_download(const HttpClient& client, std::string_view base,
                                        std::string_view url);

// The extension to store a downloaded sound under: the address's own when it names a sound,
// else "mp3".
std::string myinstants_extension(std::string_view url);

}  // namespace brivol
