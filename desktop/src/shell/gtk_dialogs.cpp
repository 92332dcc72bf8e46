/*
 * Runs a native save or open chooser over a parent window and turns the user's choice into local
 * paths. Both functions build the chooser, set its options and filters, then wait in
 * gtk_native_dialog_run, which keeps the main loop turning meanwhile. Cancelling is a success with
 * nothing chosen, not an Error.
 */
#include "shell/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include "shell/gtk_support.hpp"

namespace brivol {

namespace {

// Extensions come without their dot: "pdf" becomes the pattern "*.pdf".
void add_filter(GtkFileChooser* chooser, const FileFilter& filter) {
    auto* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
        gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
}

}  // namespace

Result<std::optional<std::filesystem::path>> run_save_dialog(GtkWindow* parent,
                                                             const SaveDialog& dialog) {
    GObjectPtr<GtkFileChooserNative> native(gtk_file_chooser_native_new(
        dialog.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler"));
    auto* chooser = GTK_FILE_CHOOSER(native.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, dialog.file_name.c_str());
    // A filter without a pattern matches no file, so an empty one is left off.
    if (!dialog.filter.extensions.empty())
        add_filter(chooser, dialog.filter);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native.get())) != GTK_RESPONSE_ACCEPT)
        return std::optional<std::filesystem::path>();
    GCharPtr file(gtk_file_chooser_get_filename(chooser));
    if (!file)
        return Error{"Path is not a valid file path"};  // a location that is not local
    return std::optional<std::filesystem::path>(file.get());
}

Result<std::vector<std::filesystem::path>> run_open_dialog(GtkWindow* parent,
                                                           const OpenDialog& dialog) {
    GObjectPtr<GtkFileChooserNative> native(gtk_file_chooser_native_new(
        dialog.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler"));
    auto* chooser = GTK_FILE_CHOOSER(native.get());
    gtk_file_chooser_set_select_multiple(chooser, dialog.multiple);
    for (const auto& filter : dialog.filters) add_filter(chooser, filter);
    std::vector<std::filesystem::path> out;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native.get())) != GTK_RESPONSE_ACCEPT)
        return out;
    // The list and the names in it belong to this function: each name is freed once copied, then
    // the list itself. Files without a local path are left out by GTK.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
        out.emplace_back(static_cast<const char*>(it->data));
        g_free(it->data);
    }
    g_slist_free(files);
    return out;
}

}  // namespace brivol
