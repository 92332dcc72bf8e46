#include "lib.hpp"

#ifndef BRIVOL_HAVE_GTK
#include "shell_headless.hpp"
#endif

int main() {
#ifdef BRIVOL_HAVE_GTK
    brivol::run(&brivol::make_gtk_shell, &brivol::embedded_asset_source);
#else
    // Without the GTK shell the program runs headless: no window is drawn.
    brivol::run(
        [](brivol::AppContext context) -> std::unique_ptr<brivol::Shell> {
            return std::make_unique<brivol::HeadlessShell>(std::move(context));
        },
        [] { return std::shared_ptr<const brivol::AssetSource>(); });
#endif
}
