/*
 * Hands addresses and files over to the desktop. Opening an address is one direct GTK call, while
 * a reveal runs as a chain of asynchronous steps: get the session bus, ask the file manager over
 * D-Bus, and open the folder instead if either step fails. A single heap-allocated Reveal travels
 * down the chain as the callbacks' raw data pointer, and each callback takes ownership of it again
 * on entry.
 */
#include "shell/gtk_opener.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <system_error>
#include <utility>

#include "shell/gtk_support.hpp"

namespace brivol {

namespace {

// A reveal under way: the item's address and, for the fallback, its folder's.
struct Reveal {
    std::string item_uri;
    std::string folder;  // the folder's path; opened only if it is one
};

void open_folder_of(std::unique_ptr<Reveal> reveal) {
    std::error_code ec;
    // With `ec`, a missing or unreadable path counts as no directory instead of throwing through
    // GLib's C frames.
    if (!std::filesystem::is_directory(reveal->folder, ec))
        return;  // never a file: that would launch it
    GCharPtr uri(g_filename_to_uri(reveal->folder.c_str(), nullptr, nullptr));
    if (uri)
        g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* raw = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorPtr error(raw);
    // Any reply counts as success, whatever it holds; an error, the timeout included, leaves this
    // null and leads to the folder.
    if (answer) {
        g_variant_unref(answer);
        return;
    }
    open_folder_of(std::move(reveal));
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    if (!bus) {
        open_folder_of(std::move(reveal));
        return;
    }
    // The variant copies these strings, so the array need not outlive this function. The call
    // waits at most 10000 ms.
    const gchar* items[] = {reveal->item_uri.c_str(), nullptr};
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_show_items, reveal.release());
}

}  // namespace

Result<void> show_uri(GtkWindow* parent, const std::string& uri) {
    GError* raw = nullptr;
    if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &raw)) {
        GErrorPtr error(raw);
        return Error{error ? error->message : "cannot open " + uri};
    }
    return {};
}

Result<std::string> file_uri(const std::filesystem::path& path) {
    GError* raw = nullptr;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    if (!uri) {
        GErrorPtr error(raw);
        return Error{error ? error->message : "invalid path"};
    }
    return {boost::system::in_place_value, std::string(uri.get())};
}

void reveal_in_file_manager(std::string item_uri, std::string folder) {
    auto reveal = std::make_unique<Reveal>(Reveal{std::move(item_uri), std::move(folder)});
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, reveal.release());
}

}  // namespace brivol
