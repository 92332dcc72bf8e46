/*
 * Prepares the script text that goes into the program's pages and the event data handed to them.
 * The page scripts and the key filled into them are built on first use and then kept for the life
 * of the process, so each caller gets a reference to the same text. Event batches are written
 * afresh on each call as JSON.
 */
#include "shell/page_scripts.hpp"

#include <cstdio>
#include <random>

#include "json/json.hpp"
#include "text.hpp"

namespace brivol {

// The files of shell/scripts/, compiled in when the program is built.
std::string_view page_script_shell();
std::string_view page_script_dialog();
std::string_view page_script_opener();
std::string_view page_script_updater();
std::string_view page_script_delivery();

namespace {

// A script file's text without the line end that closes the file.
std::string script_text(std::string_view file) {
    while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.remove_suffix(1);
    return std::string(file);
}

// The search goes on behind the inserted value, so a value that contains the mark is not filled in
// again and the loop ends.
void fill_in(std::string& text, std::string_view mark, std::string_view value) {
    for (auto at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

}  // namespace

const std::string& page_key() {
    // The initialiser of a local static runs once even when several threads arrive together, so
    // they all see one key.
    static const std::string key = [] {
        std::random_device random;
        std::string out;
        for (int i = 0; i < 4; ++i) {
            // Eight hex digits and the closing null; four rounds give a key of 32 characters.
            char part[9];
            std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
            out += part;
        }
        return out;
    }();
    return key;
}

const std::vector<std::string>& page_scripts() {
    static const std::vector<std::string> scripts = [] {
        std::vector<std::string> out;
        for (auto file : {page_script_shell(), page_script_dialog(), page_script_opener(),
                          page_script_updater()}) {
            auto text = script_text(file);
            fill_in(text, "@KEY@", page_key());
            out.push_back(std::move(text));
        }
        return out;
    }();
    return scripts;
}

const std::string& delivery_function() {
    static const std::string body = script_text(page_script_delivery());
    return body;
}

// The result is an array of pairs, such as [["name","payload"]]. A payload goes in as a JSON
// string, even when its text is JSON itself.
std::string delivery_batch(std::span<const EmittedEvent> batch) {
    std::string text;
    json::Writer writer(text);
    writer.begin_array();
    for (const auto& e : batch) {
        writer.element();
        writer.begin_array();
        writer.element();
        writer.string(to_utf8_lossy(e.event));
        writer.element();
        // Checked, and copied only when it needs mending: a storm's payloads are megabytes.
        if (is_utf8(e.payload))
            writer.string(e.payload);
        else
            writer.string(to_utf8_lossy(e.payload));
        writer.end_array();
    }
    writer.end_array();
    return text;
}

}  // namespace brivol
