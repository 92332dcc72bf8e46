// A live service on 127.0.0.1 for scripts/measure-startup.sh, so that the program is measured
// connected: it prints its address, then "connected" once a program has connected and received
// a welcome, and serves until it is killed.
#include <cstdio>
#include <thread>

#include "support/fake_service.hpp"

int main() {
    brivol::testing_support::FakeService service;
    std::printf("%s\n", service.url().c_str());
    std::fflush(stdout);
    for (;;) {
        while (!service.wait_for_open(1)) {
        }
        const bool sent = service.send_text(
            R"({"type":"welcome","data":{"account":{"user_id":1,"username":"u","nickname":"n"},)"
            R"("profiles":[],"active_profile":0,"overlay_base_url":"https://o",)"
            R"("overlay_key":"k","like_counter":{},"likes":{},"actions":[]}})");
        std::printf("%s\n", sent ? "connected" : "not connected");
        std::fflush(stdout);
        while (!service.wait_for_open(0)) {
        }
    }
}
