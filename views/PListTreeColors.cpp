#include "views/PListTreeColors.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Windows system colour numbers (COLOR_SCROLLBAR = 0 ... COLOR_MENUBAR = 30) and the
// palette colour that plays the same part here.
struct TSystemColor {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

constexpr TSystemColor kSystemColors[] = {
    {QPalette::Active, QPalette::Button},          // 0 scroll bar
    {QPalette::Active, QPalette::Window},          // 1 desktop
    {QPalette::Active, QPalette::Highlight},       // 2 active caption
    {QPalette::Inactive, QPalette::Mid},           // 3 inactive caption
    {QPalette::Active, QPalette::Window},          // 4 menu
    {QPalette::Active, QPalette::Base},            // 5 window
    {QPalette::Active, QPalette::Shadow},          // 6 window frame
    {QPalette::Active, QPalette::WindowText},      // 7 menu text
    {QPalette::Active, QPalette::Text},            // 8 window text
    {QPalette::Active, QPalette::HighlightedText}, // 9 caption text
    {QPalette::Active, QPalette::Window},          // 10 active border
    {QPalette::Active, QPalette::Window},          // 11 inactive border
    {QPalette::Active, QPalette::Dark},            // 12 application workspace
    {QPalette::Active, QPalette::Highlight},       // 13 highlight
    {QPalette::Active, QPalette::HighlightedText}, // 14 highlight text
    {QPalette::Active, QPalette::Button},          // 15 button face
    {QPalette::Active, QPalette::Dark},            // 16 button shadow
    {QPalette::Disabled, QPalette::Text},          // 17 grey text
    {QPalette::Active, QPalette::ButtonText},      // 18 button text
    {QPalette::Inactive, QPalette::WindowText},    // 19 inactive caption text
    {QPalette::Active, QPalette::Light},           // 20 button highlight
    {QPalette::Active, QPalette::Shadow},          // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},        // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},     // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},     // 24 info background
    {QPalette::Active, QPalette::NoRole},          // 25 unused
    {QPalette::Active, QPalette::Link},            // 26 hot light
    {QPalette::Active, QPalette::Highlight},       // 27 active caption gradient
    {QPalette::Inactive, QPalette::Highlight},     // 28 inactive caption gradient
    {QPalette::Active, QPalette::Highlight},       // 29 menu highlight
    {QPalette::Active, QPalette::Window},          // 30 menu bar
};

double Luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// AText mixed toward white (on a dark background) or black (on a light one) in tenths,
// until its contrast with ABackground reaches AMinimum.
QColor MixedUntil(const QColor& AText, const QColor& ABackground, double AMinimum)
{
    const QColor target = IsDarkColor(ABackground) ? QColor(Qt::white) : QColor(Qt::black);
    const QColor from = AText.toRgb();
    QColor mixed = from;
    for (int step = 1; step <= 10; ++step) {
        const double t = step / 10.0;
        mixed = QColor::fromRgbF(float(from.redF() + (target.redF() - from.redF()) * t),
                                 float(from.greenF() + (target.greenF() - from.greenF()) * t),
                                 float(from.blueF() + (target.blueF() - from.blueF()) * t));
        if (ContrastRatio(mixed, ABackground) >= AMinimum)
            break;
    }
    return mixed;
}

bool IsRgbCode(TColor ACode)
{
    return (ACode & 0xFF000000u) == 0;
}

} // namespace

bool IsDarkColor(const QColor& AColor)
{
    return Luminance(AColor) < 0.18;
}

QColor DarkPaletteBackground(const QColor& ARuleBack)
{
    const QColor hsl = ARuleBack.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = std::min(hsl.hslSaturationF(), 0.6f);
    // Luminance grows with lightness for a fixed hue and saturation: halve the range.
    float low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const float mid = (low + high) / 2;
        if (Luminance(QColor::fromHslF(hue, saturation, mid)) < kDarkRuleLuminance)
            low = mid;
        else
            high = mid;
    }
    return QColor::fromHslF(hue, saturation, low).toRgb();
}

TRuleRowColors RuleRowColors(TColor AFontCode, TColor ABackCode, const QPalette& APalette, QPalette::ColorGroup AGroup)
{
    // Body text on a dark palette gets the 4.5:1 of WCAG.
    constexpr double kEnough = 4.5;
    const auto atLeastEnough = [](const QColor& AText, const QColor& ABack) {
        return ContrastRatio(AText, ABack) >= kEnough ? AText : MixedUntil(AText, ABack, kEnough);
    };
    TRuleRowColors colors{ColorFromCode(ABackCode, APalette), ColorFromCode(AFontCode, APalette)};
    const QColor base = APalette.color(AGroup, QPalette::Base);
    const bool dark = IsDarkColor(base);
    if (!colors.Back.isValid()) {
        if (colors.Text.isValid())
            colors.Text = dark ? atLeastEnough(colors.Text, base) : LegibleTextColor(colors.Text, base);
    } else if (IsRgbCode(ABackCode) && dark) {
        colors.Back = DarkPaletteBackground(colors.Back);
        colors.Text = atLeastEnough(colors.Text.isValid() ? colors.Text : APalette.color(AGroup, QPalette::Text), colors.Back);
    }
    return colors;
}

QColor ColorFromCode(TColor ACode, const QPalette& APalette)
{
    if (IsRgbCode(ACode))
        return QColor(int(ACode & 0xFF), int((ACode >> 8) & 0xFF), int((ACode >> 16) & 0xFF));
    if ((ACode & 0xFFFFFF00u) == 0xFF000000u) {
        const quint32 number = ACode & 0xFF;
        if (number < std::size(kSystemColors) && kSystemColors[number].Role != QPalette::NoRole)
            return APalette.color(kSystemColors[number].Group, kSystemColors[number].Role);
    }
    return QColor(); // clDefault, or a form the view does not know: keep the view's colour
}

double ContrastRatio(const QColor& A, const QColor& B)
{
    const double a = Luminance(A);
    const double b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor LegibleTextColor(const QColor& AText, const QColor& ABackground)
{
    // Below 3:1 a text colour is hard to read; once adjusting, aim for the 4.5:1 of body text.
    constexpr double kTooLow = 3.0;
    constexpr double kEnough = 4.5;
    if (ContrastRatio(AText, ABackground) >= kTooLow)
        return AText;
    return MixedUntil(AText, ABackground, kEnough);
}
