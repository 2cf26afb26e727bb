// What the page can change: colouring, filter, radiometry, isotherms, unit and regions, read from
// the JSON bodies of the control endpoints.
#include "view_settings.h"

#include <cmath>
#include <cstdio>

namespace korvan::view {
namespace {

using nlohmann::json;

constexpr double kMinFactor = 0.01; // emissivity and transmission
constexpr double kMaxKelvin = 655.35; // the largest temperature a table word holds

// Pairs a JSON spelling with its enum or library value; FromName and ToName scan the same table in
// opposite directions, so a name added here is both accepted and reported.
struct Name {
    const char* text;
    int value;
};
constexpr Name kPalettes[] = {{"iron", int(Palette::Iron)}, {"rainbow", int(Palette::Rainbow)}, {"grey", int(Palette::Grey)}};
constexpr Name kGains[] = {{"histogram", int(Gain::Histogram)}, {"linear", int(Gain::Linear)}, {"locked", int(Gain::Locked)}};
constexpr Name kRegionKinds[] = {{"point", KR_REGION_POINT},
                                 {"rectangle", KR_REGION_RECTANGLE},
                                 {"ellipse", KR_REGION_ELLIPSE},
                                 {"polygon", KR_REGION_POLYGON},
                                 {"line", KR_REGION_LINE}};

// Matches are exact and case-sensitive, so "Iron" is refused; `out` is only written on a match.
template <size_t N>
bool FromName(const json& value, const Name (&names)[N], int& out)
{
    if (!value.is_string())
        return false;
    for (const Name& n : names) {
        if (value.get<std::string>() == n.text) {
            out = n.value;
            return true;
        }
    }
    return false;
}

// A value missing from the table yields an empty string rather than an error, so SettingsToJson
// and RegionToJson still produce output.
template <size_t N>
const char* ToName(int value, const Name (&names)[N])
{
    for (const Name& n : names)
        if (n.value == value)
            return n.text;
    return "";
}

bool Number(const json& value, double low, double high, double& out)
{
    if (!value.is_number())
        return false;
    const double v = value.get<double>();
    // Written as a negated range test so a NaN also fails; both bounds are inclusive, e.g.
    // emissivity 0.01 passes and 0.0099 is refused.
    if (!(v >= low && v <= high))
        return false;
    out = v;
    return true;
}

// "#rrggbb"
bool Colour(const json& value, unsigned& rgb)
{
    if (!value.is_string())
        return false;
    const std::string text = value.get<std::string>();
    // Exactly '#' plus six hex digits, so the std::stoul below cannot throw or overflow: "#FF8000"
    // becomes 0xFF8000, while "#ff" or "#12345g" are refused.
    if (text.size() != 7 || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    rgb = static_cast<unsigned>(std::stoul(text.substr(1), nullptr, 16));
    return true;
}

std::string ColourText(unsigned rgb)
{
    char text[8];
    // Masking to 24 bits keeps the text at seven characters plus the terminator, which fits the
    // 8-byte buffer: 0x00FF00 gives "#00ff00".
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return text;
}

bool UpdateIsotherms(const json& list, ViewSettings& s, std::string& error)
{
    if (!list.is_array() || list.size() > KR_MAX_ISOTHERMS) {
        error = "isotherms: a list of at most 4 bands";
        return false;
    }
    // The list replaces every band: slots beyond the list's length return to their defaults (off),
    // and a slot whose "color" is omitted keeps its default colour. A failure can leave `s`
    // half-written, which UpdateSettings tolerates because it passes a copy.
    for (size_t i = 0; i < KR_MAX_ISOTHERMS; ++i)
        s.isotherms[i] = kDefaultIsotherms[i];
    for (size_t i = 0; i < list.size(); ++i) {
        const json& band = list[i];
        Isotherm& iso = s.isotherms[i];
        // `low` is parsed first because it becomes the lower bound for `high`; equal values are
        // accepted, so [300, 300] is a valid band.
        if (!band.is_object() || !band.contains("low") || !band.contains("high") ||
            !Number(band["low"], 0.0, kMaxKelvin, iso.lowKelvin) ||
            !Number(band["high"], iso.lowKelvin, kMaxKelvin, iso.highKelvin) ||
            (band.contains("color") && !Colour(band["color"], iso.rgb)) ||
            (band.contains("on") && !band["on"].is_boolean())) {
            error = "isotherms: each band needs low <= high in kelvin, an optional \"#rrggbb\" color and on";
            return false;
        }
        // A band sent without "on" is switched on.
        iso.on = band.value("on", true);
    }
    return true;
}

// Each branch ends in `return error = ..., false`, which stores the message and then returns
// false.
bool UpdateField(const std::string& key, const json& value, ViewSettings& s, std::string& error)
{
    int named = 0;
    if (key == "palette") {
        if (!FromName(value, kPalettes, named))
            return error = "palette: iron, rainbow or grey", false;
        s.palette = static_cast<Palette>(named);
    } else if (key == "gain") {
        if (!FromName(value, kGains, named))
            return error = "gain: histogram, linear or locked", false;
        s.gain = static_cast<Gain>(named);
    } else if (key == "range") {
        double low = 0.0;
        double high = 0.0;
        // Both numbers are checked before either field is written: [300, 300.1] is accepted, while
        // [300, 300.05] is refused because high must be at least low + 0.1.
        if (!value.is_array() || value.size() != 2 || !Number(value[0], 0.0, kMaxKelvin, low) ||
            !Number(value[1], low + 0.1, kMaxKelvin, high))
            return error = "range: [low, high] in kelvin, high at least 0.1 K above low", false;
        s.rangeLowKelvin = low;
        s.rangeHighKelvin = high;
    } else if (key == "unit") {
        if (!value.is_string() || KrLib_ParseUnit(value.get<std::string>().c_str(), &s.unit) != KR_STATUS_OK)
            return error = "unit: K, C or F", false;
    } else if (key == "noiseFilter") {
        if (!value.is_boolean())
            return error = "noiseFilter: true or false", false;
        s.noiseFilter = value.get<bool>();
    } else if (key == "emissivity") {
        // Number writes into the field only on success, so a refused value leaves the previous one
        // in `s`.
        if (!Number(value, kMinFactor, 1.0, s.emissivity))
            return error = "emissivity: 0.01 to 1", false;
    } else if (key == "reflectedKelvin") {
        if (!Number(value, 0.0, kMaxKelvin, s.reflectedKelvin))
            return error = "reflectedKelvin: 0 to 655.35", false;
    } else if (key == "transmission") {
        if (!Number(value, kMinFactor, 1.0, s.transmission))
            return error = "transmission: 0.01 to 1", false;
    } else if (key == "windowKelvin") {
        if (!Number(value, 0.0, kMaxKelvin, s.windowKelvin))
            return error = "windowKelvin: 0 to 655.35", false;
    } else if (key == "isotherms") {
        return UpdateIsotherms(value, s, error);
    } else {
        return error = "unknown setting: " + key, false;
    }
    return true;
}

// A coordinate within +-2^20; a number beyond what the field holds (2^64 - 1 read as -1) is refused.
bool Coordinate(const json& value, int& out)
{
    constexpr long long kLimit = 1 << 20;
    long long v = 0;
    // nlohmann keeps large positive integers as unsigned, so they are range-checked before any
    // conversion to signed. The limit is inclusive: 1048576 passes and 1048577 fails. Fractional
    // numbers match neither branch and are refused.
    if (value.is_number_unsigned()) {
        const unsigned long long u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(kLimit))
            return false;
        v = static_cast<long long>(u);
    } else if (value.is_number_integer()) {
        v = value.get<long long>();
    } else {
        return false;
    }
    if (v < -kLimit || v > kLimit)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool ParsePoint(const json& point, int& x, int& y)
{
    return point.is_array() && point.size() == 2 && Coordinate(point[0], x) && Coordinate(point[1], y);
}

bool ParseRegion(const json& item, KrRegion& region)
{
    int kind = 0;
    // Point counts by kind: a point takes 1, a polygon 3 to KR_REGION_MAX_VERTICES, and a
    // rectangle, ellipse or line exactly 2. The count is checked before any vertex is written into
    // region.x and region.y.
    if (!item.is_object() || !item.contains("kind") || !FromName(item["kind"], kRegionKinds, kind) ||
        !item.contains("points") || !item["points"].is_array())
        return false;
    const json& points = item["points"];
    const size_t count = points.size();
    switch (kind) {
    case KR_REGION_POINT:
        if (count != 1)
            return false;
        break;
    case KR_REGION_POLYGON:
        if (count < 3 || count > KR_REGION_MAX_VERTICES)
            return false;
        break;
    default:
        if (count != 2)
            return false;
    }
    // Reset so vertex slots beyond `count` hold zeros instead of leftovers.
    region = KrRegion{};
    region.kind = static_cast<unsigned>(kind);
    region.count = static_cast<unsigned>(count);
    for (size_t i = 0; i < count; ++i)
        if (!ParsePoint(points[i], region.x[i], region.y[i]))
            return false;
    return true;
}

} // namespace

bool UpdateSettings(const json& body, ViewSettings& settings, std::string& error)
{
    if (!body.is_object()) {
        error = "the body must be a JSON object";
        return false;
    }
    // Keys are applied in body order to a copy; the first bad key stops without touching
    // `settings`. An empty object succeeds and changes nothing.
    ViewSettings updated = settings;
    for (const auto& [key, value] : body.items())
        if (!UpdateField(key, value, updated, error))
            return false;
    settings = updated;
    return true;
}

json SettingsToJson(const ViewSettings& s)
{
    json isotherms = json::array();
    for (const Isotherm& iso : s.isotherms)
        isotherms.push_back({{"on", iso.on}, {"low", iso.lowKelvin}, {"high", iso.highKelvin}, {"color", ColourText(iso.rgb)}});
    return {{"palette", ToName(int(s.palette), kPalettes)},
            {"gain", ToName(int(s.gain), kGains)},
            {"range", {s.rangeLowKelvin, s.rangeHighKelvin}},
            {"unit", KrLib_GetUnitSymbol(s.unit)},
            {"noiseFilter", s.noiseFilter},
            {"emissivity", s.emissivity},
            {"reflectedKelvin", s.reflectedKelvin},
            {"transmission", s.transmission},
            {"windowKelvin", s.windowKelvin},
            {"isotherms", isotherms}};
}

bool ParseRegions(const json& body, std::vector<KrRegion>& regions, std::string& error)
{
    // "regions" must be the only key, so extra keys are refused. An empty array is accepted and
    // clears the regions; `regions` is replaced only after every item parses.
    if (!body.is_object() || body.size() != 1 || !body.contains("regions") || !body["regions"].is_array() ||
        body["regions"].size() > kMaxRegions) {
        error = "expected {\"regions\": [...]} with at most 8 regions";
        return false;
    }
    std::vector<KrRegion> parsed;
    for (const json& item : body["regions"]) {
        KrRegion region{};
        if (!ParseRegion(item, region)) {
            error = "a region is {\"kind\": point|rectangle|ellipse|polygon|line, \"points\": [[x, y], ...]} "
                    "with 1, 2, 3 to 64 or 2 points";
            return false;
        }
        parsed.push_back(region);
    }
    regions = std::move(parsed);
    return true;
}

json RegionToJson(const KrRegion& region)
{
    json points = json::array();
    for (unsigned i = 0; i < region.count; ++i)
        points.push_back({region.x[i], region.y[i]});
    return {{"kind", ToName(int(region.kind), kRegionKinds)}, {"points", points}};
}

bool ParseBody(const std::string& text, json& body)
{
    if (text.empty()) {
        body = json::object();
        return true;
    }
    // With exceptions off, malformed text yields a discarded value instead of throwing; valid JSON
    // that is not an object, such as [1], is also refused.
    body = json::parse(text, nullptr, false);
    return !body.is_discarded() && body.is_object();
}

bool ParsePlayback(const json& body, PlaybackRequest& request, std::string& error)
{
    // Reset first so that keys absent from the body leave their set* flags false. On a later
    // failure, `request` may already hold the earlier keys.
    request = PlaybackRequest{};
    for (const auto& [key, value] : body.items()) {
        if (key == "pause" && value.is_boolean()) {
            request.setPause = true;
            request.pause = value.get<bool>();
        } else if (key == "seekMs" && value.is_number_unsigned()) {
            request.setSeek = true;
            request.seekMs = value.get<unsigned long long>();
        } else if (key == "speed" && value.is_number() && value.get<double>() >= 0.1 && value.get<double>() <= 16.0) {
            request.setSpeed = true;
            request.speed = value.get<double>();
        } else {
            error = "playback takes pause (true or false), seekMs (from the start) and speed (0.1 to 16)";
            return false;
        }
    }
    return true;
}

unsigned ImageMode(const ViewSettings& settings)
{
    // The tens digit comes from the palette (grey 10, iron 20, rainbow 40) and the units digit
    // from the gain (locked 0, histogram 1, linear 2): rainbow with linear gain gives 42, grey
    // with locked gives 10.
    const unsigned gainDigit = settings.gain == Gain::Locked ? 0 : settings.gain == Gain::Histogram ? 1 : 2;
    switch (settings.palette) {
    case Palette::Rainbow:
        return 40 + gainDigit;
    case Palette::Grey:
        return 10 + gainDigit;
    default:
        return 20 + gainDigit;
    }
}

unsigned ImageChannels(const ViewSettings& settings)
{
    // One byte per pixel for grey and three for the colour palettes, matching the modes ImageMode
    // picks.
    return settings.palette == Palette::Grey ? 1 : 3;
}

} // namespace korvan::view
