#pragma once
// Rule colour codes as the tree paints them: an RGB code as it is, a system colour number
// as the matching role of the current palette, clDefault (and any other form) as "keep
// the view's own colour". A rule's text colour drawn on the view's own background is kept
// legible on dark and light palettes alike.
//
// On a dark palette (a dark base colour) the rules' RGB backgrounds, written for light
// ones, keep their hue at a dark lightness, and the text on them keeps a contrast of at
// least 4.5:1; the rules themselves are not changed.

#include "views/PListRuleSource.h"

#include <QColor>
#include <QPalette>

// The colour of a code, or an invalid QColor when the view keeps its own colour.
QColor ColorFromCode(TColor ACode, const QPalette& APalette);

// WCAG contrast ratio of two colours, from 1 (same luminance) to 21 (black on white).
double ContrastRatio(const QColor& A, const QColor& B);

// AText when it stands out from ABackground well enough; otherwise AText mixed toward
// white (on a dark background) or black (on a light one) until it reads clearly.
QColor LegibleTextColor(const QColor& AText, const QColor& ABackground);

// A colour dark enough that light text suits it (relative luminance below 0.18).
bool IsDarkColor(const QColor& AColor);

// ARuleBack with its hue kept (and its saturation held to a calm level) at the lightness
// that dark palettes give a marked row: a relative luminance of kDarkRuleLuminance.
constexpr double kDarkRuleLuminance = 0.05;
QColor DarkPaletteBackground(const QColor& ARuleBack);

// The colours a rule gives its row on APalette: background and text, each invalid where
// the view keeps its own. On a light palette text on the view's background is kept
// legible (LegibleTextColor) and a rule's background is used as it is. On a dark one an
// RGB background becomes DarkPaletteBackground, and every rule's text (on a background
// of the rule's, also the palette's text) reaches 4.5:1 against what it is drawn on.
struct TRuleRowColors {
    QColor Back;
    QColor Text;
};
TRuleRowColors RuleRowColors(TColor AFontCode, TColor ABackCode, const QPalette& APalette,
                             QPalette::ColorGroup AGroup = QPalette::Active);
