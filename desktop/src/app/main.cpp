#include "app/startup.hpp"
#include "assets.hpp"
#include "shell/gtk_host.hpp"

// jemalloc's settings, read at its start: pages a storm frees serve it again for ten seconds,
// rather than go back to the system and fault in again at once (the shell returns them as soon
// as the storm has passed); those given back are given back whole. Slabs keep jemalloc's sizes:
// smaller ones would each add a record that it never gives back, and a storm that falls behind
// takes hundreds of MiB of them.
extern "C" const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:10000,muzzy_decay_ms:0";

int main() {
    brivol::run(&brivol::make_gtk_host, &brivol::embedded_asset_source);
}
