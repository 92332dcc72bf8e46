/*
 * Gives the entry points that read one Design or a list of them, from JSON text or from an already
 * buffered value. Each hands its input to the matching json template and passes on its Result,
 * failures included.
 */
#include "model/designs.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(TextBox, GiftPicture, Media, Shape, PartTweak, GridItem, GiftGrid, Content, Element,
               Design)

Result<Design> Design_from_json(std::string_view text) {
    return json::from_json<Design>(text);
}
Result<Design> Design_from_content(const json::BufferedValue& value) {
    return json::from_buffered<Design>(value);
}
Result<std::vector<Design>> Design_list_from_json(std::string_view text) {
    return json::from_json<std::vector<Design>>(text);
}
Result<std::vector<Design>> Design_list_from_content(const json::BufferedValue& value) {
    return json::from_buffered<std::vector<Design>>(value);
}

}  // namespace brivol
