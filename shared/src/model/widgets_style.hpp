#pragma once

#include "json/declare.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The surface finish of an overlay.
enum class Finish : std::uint8_t { Flat, Gradient, Glass, Aurora };
BRIVOL_ENUM(Finish, "flat", "gradient", "glass", "aurora")

// How a widget writes its numbers.
enum class NumberFormat : std::uint8_t { Full, Compact, Plain };
BRIVOL_ENUM(NumberFormat, "full", "compact", "plain")

// The mark between a label and a number.
enum class Separator : std::uint8_t { Dash, Colon, Dot, Space };
BRIVOL_ENUM(Separator, "dash", "colon", "dot", "space")

// A list of texts for a member initializer: g++ 12 crashes counting the members of a record
// whose list of texts is initialized from braces.
inline std::vector<std::string> texts(std::initializer_list<std::string_view> items) {
    return {items.begin(), items.end()};
}

// n written the way `format` asks.
std::string format(NumberFormat format, std::int64_t n);
// n in thousands ("k"), millions ("M") or billions ("Md") with one truncated decimal.
std::string format_compact(std::int64_t n);
// The text placed between a label and a number.
std::string_view separator_text(Separator separator);

}  // namespace brivol
