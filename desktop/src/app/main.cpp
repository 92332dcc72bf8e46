#include "app/startup.hpp"
#include "assets.hpp"
#include "shell/gtk_host.hpp"

// jemalloc's settings, read at its start: pages a storm frees serve it again for ten seconds,
// rather than go back to the system and fault in again at once (the shell returns them as soon
// as the storm has passed); those given back are given back whole. Small objects sit in slabs
// of the fewest pages that hold them: one object that outlives a storm which fell behind holds
// its slab, and with the default slabs of up to seven pages, those few left among the backlog's
// freed objects kept twice the memory.
extern "C" const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:10000,muzzy_decay_ms:0,slab_sizes:1-16384:1";

int main() {
    brivol::run(&brivol::make_gtk_host, &brivol::embedded_asset_source);
}
