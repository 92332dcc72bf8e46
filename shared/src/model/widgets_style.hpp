#pragma once

#include "json/declare.hpp"

#include <cstdint>

namespace brivol {

// The font of an overlay.
enum class OverlayFont : std::uint8_t {
    Poppins,
    Montserrat,
    Inter,
    Nunito,
    Oswald,
    Anton,
    BebasNeue,
    ArchivoBlack,
    Staatliches,
    RussoOne,
    BlackOpsOne,
    Bungee,
    LuckiestGuy,
    TitanOne,
    LilitaOne,
    Fredoka,
    Bangers,
    Chewy,
    SigmarOne,
    Creepster,
    Pacifico,
    Lobster,
    Caveat,
    PermanentMarker,
    Orbitron,
    Audiowide,
    Righteous,
    Monoton,
    PressStart2P,
    RobotoMono,
};
BRIVOL_ENUM(OverlayFont, "poppins", "montserrat", "inter", "nunito", "oswald", "anton",
            "bebas_neue", "archivo_black", "staatliches", "russo_one", "black_ops_one", "bungee",
            "luckiest_guy", "titan_one", "lilita_one", "fredoka", "bangers", "chewy", "sigmar_one",
            "creepster", "pacifico", "lobster", "caveat", "permanent_marker", "orbitron",
            "audiowide", "righteous", "monoton", "press_start2_p", "roboto_mono")

}  // namespace brivol
