#pragma once
// Rule colour codes as the tree paints them: an RGB code as it is, a system colour number
// as the matching role of the current palette, clDefault (and any other form) as "keep
// the view's own colour". A rule's text colour drawn on the view's own background is kept
// legible on dark and light palettes alike.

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
