#include "app/startup.hpp"
#include "assets.hpp"
#include "shell/gtk_host.hpp"

int main() {
    brivol::run(&brivol::make_gtk_host, &brivol::embedded_asset_source);
}
