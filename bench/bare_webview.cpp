// The yardstick for the program's start-up figures: a bare GTK window with one web view showing
// a one-line page, nothing else. It writes "brivol-trace: setup-done" once the window exists and
// "brivol-trace: call main page" once the page has loaded, as the program's trace does, so that
// scripts/measure-startup.sh measures both the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::fprintf(stderr, "brivol-trace: call main page\n");
        std::fflush(stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    gtk_widget_show_all(window);
    std::fprintf(stderr, "brivol-trace: setup-done\n");
    std::fflush(stderr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>Bonjour</p>", nullptr);
    gtk_main();
    return 0;
}
