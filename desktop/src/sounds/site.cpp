/*
 * Searches a sound site by fetching its HTML results page and turning it into names and absolute
 * addresses, and downloads a chosen sound. A search sends the trimmed query through the caller's
 * client and hands the body to Gumbo; Finder then walks the tree in document order and gathers one
 * entry per distinct address. Failed requests and statuses other than 200 come back as errors with
 * French text, while a page without recognised sounds gives an empty list. Nothing is kept between
 * calls. `base` must have no trailing slash, since paths are appended to it directly.
 */
#include "sounds/site.hpp"

#include <gumbo.h>

#include <memory>
#include <set>

#include "platform/c_handle.hpp"
#include "sounds/library.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// 20,971,520 bytes, set on downloads; the search sets no limit of its own.
constexpr std::uint64_t max_sound_bytes = 20ull * 1024 * 1024;

// Gumbo frees a tree with the options it was parsed with.
void destroy_output(GumboOutput* output) {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// For element nodes only, because it reads the element member of the node's union; callers check
// the type first. The returned text belongs to the tree.
const char* attribute(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? a->value : nullptr;
}

// Compares whole words, so "instant" does not match a link whose class is "instant-link".
bool has_class(const GumboNode* node, std::string_view wanted) {
    const char* classes = attribute(node, "class");
    if (!classes)
        return false;
    std::string_view rest(classes);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \t\n\r\f");
        if (start == rest.npos)
            break;
        rest.remove_prefix(start);
        // The last word has no separator after it: npos becomes the remaining length, which keeps
        // remove_prefix within the view.
        const auto end = std::min(rest.find_first_of(" \t\n\r\f"), rest.size());
        if (rest.substr(0, end) == wanted)
            return true;
        rest.remove_prefix(end);
    }
    return false;
}

void text_of(const GumboNode* node, std::string& out) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        out += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            text_of(static_cast<const GumboNode*>(children.data[i]), out);
    }
}

// The first quoted argument of the button's play('...') handler.
std::string played_path(std::string_view onclick) {
    const auto call = onclick.find("play(");
    if (call == onclick.npos)
        return {};
    const auto open = onclick.find_first_of("'\"", call);
    if (open == onclick.npos)
        return {};
    // The closing quote must be the same character as the opening one, so an apostrophe inside a
    // double-quoted path does not end it.
    const auto close = onclick.find(onclick[open], open + 1);
    if (close == onclick.npos)
        return {};
    return std::string(onclick.substr(open + 1, close - open - 1));
}

// The sound's absolute address, or empty when it is not on the site.
std::string absolute(std::string_view path, std::string_view base) {
    // A path beginning with "//" names another host, so it must not be joined to the base.
    if (path.starts_with("/") && !path.starts_with("//"))
        return std::string(base) + std::string(path);
    // The added slash makes the host end there; a longer host name that merely begins with the
    // base is rejected.
    if (path.starts_with(std::string(base) + "/"))
        return std::string(path);
    return {};
}

struct Finder {
    std::string_view base;
    std::vector<MyinstantsSound> sounds;
    std::set<std::string> seen;

    void instant(const GumboNode* node) {
        std::string url;
        std::string title;
        std::string fallback;
        collect(node, url, title, fallback);
        // A block without an accepted address is dropped, and a repeated address keeps the name of
        // its first block.
        if (url.empty() || !seen.insert(url).second)
            return;
        std::string name(trim_unicode(title));
        if (name.empty())
            name = std::string(trim_unicode(fallback));
        sounds.push_back(MyinstantsSound{std::move(name), std::move(url)});
    }

    void collect(const GumboNode* node, std::string& url, std::string& title,
                 std::string& fallback) {
        if (node->type != GUMBO_NODE_ELEMENT)
            return;
        // A button whose address is rejected leaves `url` empty, so the next button is tried and
        // its title replaces the fallback.
        if (node->v.element.tag == GUMBO_TAG_BUTTON && url.empty()) {
            if (const char* onclick = attribute(node, "onclick"))
                url = absolute(played_path(onclick), base);
            if (const char* label = attribute(node, "title"))
                fallback = label;
        }
        if (node->v.element.tag == GUMBO_TAG_A && has_class(node, "instant-link") && title.empty())
            text_of(node, title);
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            collect(static_cast<const GumboNode*>(children.data[i]), url, title, fallback);
    }

    void walk(const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT)
            return;
        if (has_class(node, "instant")) {
            instant(node);
            // Whatever is nested in a block belongs to that block's single entry, so the walk does
            // not descend further.
            return;
        }
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            walk(static_cast<const GumboNode*>(children.data[i]));
    }
};

}  // namespace

HttpClientSettings myinstants_client_settings() {
    return HttpClientSettings{std::string(desktop_browser_user_agent), std::chrono::seconds(20)};
}

std::vector<MyinstantsSound> parse_myinstants_page(std::string_view html, std::string_view base) {
    CHandle<GumboOutput, destroy_output> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
    Finder finder{base, {}, {}};
    if (output)
        finder.walk(output->root);
    // A member is not moved implicitly on return; without std::move the whole list would be
    // copied.
    return std::move(finder.sounds);
}

Result<std::vector<MyinstantsSound>> myinstants_search(const HttpClient& client,
                                                       std::string_view base,
                                                       std::string_view query) {
    // A query that is not valid UTF-8 counts as empty, and an empty one succeeds with no results
    // and no request.
    const std::string_view words = trim_unicode(is_utf8(query) ? query : "");
    if (words.empty())
        return std::vector<MyinstantsSound>{};
    auto reply = client.get(std::string(base) + "/fr/search/?name=" + url_encode(words));
    if (!reply)
        return Error{"Recherche Myinstants impossible : " + reply.error().message};
    if (reply->status != 200)
        return Error{"Recherche Myinstants impossible : le site a répondu " +
                     std::to_string(reply->status) + "."};
    return parse_myinstants_page(reply->body, base);
}

Result<std::string> myinstants_download(const HttpClient& client, std::string_view base,
                                        std::string_view url) {
    // Only the site's own sound files: the address comes from the page and could point anywhere.
    if (!url.starts_with(std::string(base) + "/media/") || url.find_first_of(" \t\r\n") != url.npos)
        return Error{"Adresse de son refusée : " + std::string(url)};
    HttpRequest request;
    request.max_body = max_sound_bytes;
    auto reply = client.get(url, request);
    if (!reply)
        return Error{"Téléchargement du son impossible : " + reply.error().message};
    if (reply->status != 200)
        return Error{"Téléchargement du son impossible : le site a répondu " +
                     std::to_string(reply->status) + "."};
    return Result<std::string>(boost::system::in_place_value, std::move(reply->body));
}

std::string myinstants_extension(std::string_view url) {
    // Drops the query and fragment first: "/media/Boo.MP3?x=1" becomes "/media/Boo.MP3", then
    // "Boo.MP3", and yields "mp3".
    std::string_view path = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the file
    // name.
    const std::string_view file = path.substr(path.rfind('/') + 1);
    if (!is_sound_file_name(file))
        return "mp3";
    return to_ascii_lower(file.substr(file.rfind('.') + 1));
}

}  // namespace brivol
