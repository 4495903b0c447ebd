#include "highlight_colours.h"

#include <algorithm>
#include <cmath>

namespace {

double channelLuminance(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channelLuminance(rgb.red()) + 0.7152 * channelLuminance(rgb.green())
        + 0.0722 * channelLuminance(rgb.blue());
}

// A role's hue and saturation, and the lightness it starts from on light and on dark
// backgrounds (HSL, hue in degrees, the rest in percent).
struct Role {
    int hue;
    int saturation;
    int lightOnLight;
    int lightOnDark;
};

// Where black and white text have the same contrast: backgrounds lighter than this get dark
// text.
constexpr double kMiddleLuminance = 0.179;

QColor readableOn(const QColor &background, const Role &role)
{
    const bool lightBackground = relativeLuminance(background) > kMiddleLuminance;
    int lightness = lightBackground ? role.lightOnLight : role.lightOnDark;
    const int step = lightBackground ? -1 : 1;
    for (;;) {
        const QColor colour = QColor::fromHslF(role.hue / 360.0, role.saturation / 100.0,
                                               lightness / 100.0)
                                  .toRgb();
        // Black or white is always reached, and one of them has at least 4.58:1 on any
        // background.
        if (contrastRatio(colour, background) >= kMinimumContrast || lightness <= 0
            || lightness >= 100)
            return colour;
        lightness += step;
    }
}

}  // namespace

bool HighlightColours::operator==(const HighlightColours &o) const
{
    return keyword == o.keyword && constant == o.constant && definition == o.definition
        && decorator == o.decorator && string == o.string && field == o.field
        && number == o.number && comment == o.comment;
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

HighlightColours highlightColoursFor(const QColor &background)
{
    HighlightColours c;
    c.keyword = readableOn(background, {220, 80, 40, 70});
    c.constant = readableOn(background, {280, 60, 45, 75});
    c.definition = readableOn(background, {190, 90, 30, 60});
    c.decorator = readableOn(background, {35, 90, 35, 60});
    c.string = readableOn(background, {120, 60, 30, 60});
    c.field = readableOn(background, {330, 70, 45, 72});
    c.number = readableOn(background, {15, 80, 45, 68});
    c.comment = readableOn(background, {0, 0, 45, 62});
    return c;
}
