#pragma once

namespace brivol {

// Gives the program a session bus of its own when the user's session has none. GLib would
// otherwise autolaunch one, and the bus and the accessibility helpers it starts would outlive
// the program. Call while the process has a single thread, before GTK starts. Its socket goes
// in TMPDIR (else /tmp). The bus and the services it started end at std::quick_exit, the socket
// removed; when the program is killed, the bus ends with it.
// Where it cannot start, GLib's own behaviour stays.
void own_session_bus_if_none();

}  // namespace brivol
