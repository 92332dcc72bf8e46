/*
 * Hands run() the GTK shell's maker and the embedded files' loader; run() never returns.
 */
#include "assets.hpp"
#include "shell/gtk_host.hpp"
#include "startup.hpp"

int main() {
    brivol::run(&brivol::make_gtk_host, &brivol::embedded_asset_source);
}
