#include "startup.hpp"

#ifdef BRIVOL_HAVE_GTK
#include "assets.hpp"
#include "shell/gtk_host.hpp"
#else
#include "shell/headless_host.hpp"
#endif

int main() {
#ifdef BRIVOL_HAVE_GTK
    brivol::run(&brivol::make_gtk_host, &brivol::embedded_asset_source);
#else
    // Without the GTK host the program runs headless: no window is drawn.
    brivol::run([] { return std::make_unique<brivol::HeadlessHost>(); },
                [] { return std::shared_ptr<const brivol::AssetSource>(); });
#endif
}
