// What the page can change: colouring, filter, radiometry, isotherms, unit and regions, read from
// the JSON bodies of the control endpoints.
#ifndef KORVAN_TOOLS_VIEW_VIEW_SETTINGS_H
#define KORVAN_TOOLS_VIEW_VIEW_SETTINGS_H

#include "korvan.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace korvan::view {

enum class Palette { Iron, Rainbow, Grey };
enum class Gain { Histogram, Linear, Locked };

struct Isotherm {
    bool on = false;
    double lowKelvin = 303.15;
    double highKelvin = 313.15;
    unsigned rgb = 0x00FF00;
};

// Where the page's bands start, off: 30 to 40, 40 to 50, 50 to 60 degrees Celsius and 0 to 10 for
// the cold side, each in a colour none of the palettes uses much.
constexpr Isotherm kDefaultIsotherms[KR_MAX_ISOTHERMS] = {
    {false, 303.15, 313.15, 0x00FF00},
    {false, 313.15, 323.15, 0xFF00FF},
    {false, 323.15, 333.15, 0x00FFFF},
    {false, 273.15, 283.15, 0x0000FF},
};

struct ViewSettings {
    Palette palette = Palette::Iron;
    Gain gain = Gain::Linear;
    double rangeLowKelvin = 289.14;  // the locked colour range
    double rangeHighKelvin = 321.14;
    unsigned unit = KR_UNIT_CELSIUS;
    bool noiseFilter = false;
    double emissivity = 1.0;
    double reflectedKelvin = 293.15;
    double transmission = 1.0;
    double windowKelvin = 293.15;
    Isotherm isotherms[KR_MAX_ISOTHERMS] = {kDefaultIsotherms[0], kDefaultIsotherms[1], kDefaultIsotherms[2],
                                            kDefaultIsotherms[3]};
};

constexpr size_t kMaxRegions = 8;

// Applies the fields present in `body` over `settings`; every other field keeps its value. False,
// with `error` saying why and `settings` untouched, for an unknown field or a value out of range.
bool UpdateSettings(const nlohmann::json& body, ViewSettings& settings, std::string& error);
nlohmann::json SettingsToJson(const ViewSettings& settings);

// {"regions": [{"kind": "rectangle", "points": [[x, y], ...]}, ...]}, up to kMaxRegions.
bool ParseRegions(const nlohmann::json& body, std::vector<KrRegion>& regions, std::string& error);
nlohmann::json RegionToJson(const KrRegion& region);

// A control request's body as a JSON object; an empty body is an empty object. False for anything
// else (not JSON, or JSON but not an object).
bool ParseBody(const std::string& text, nlohmann::json& body);

// What a POST /api/playback body asks for; each field only when present.
struct PlaybackRequest {
    bool setPause = false;
    bool pause = false;
    bool setSeek = false;
    unsigned long long seekMs = 0;
    bool setSpeed = false;
    double speed = 1.0;
};
// {"pause": bool, "seekMs": whole ms from the start, "speed": 0.1 to 16}; false with `error` set for
// any other field or value.
bool ParsePlayback(const nlohmann::json& body, PlaybackRequest& request, std::string& error);

// The library's output mode (24-bit colour or 8-bit grey) for the palette and gain method.
unsigned ImageMode(const ViewSettings& settings);
// Bytes per pixel of that mode.
unsigned ImageChannels(const ViewSettings& settings);

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_VIEW_SETTINGS_H
