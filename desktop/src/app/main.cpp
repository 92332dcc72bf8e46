#include "app/startup.hpp"
#include "assets.hpp"
#include "shell/gtk_host.hpp"

// jemalloc's settings, read at its start: pages a storm freed go back within a second of its
// end rather than ten.
extern "C" const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0";

int main() {
    brivol::run(&brivol::make_gtk_host, &brivol::embedded_asset_source);
}
