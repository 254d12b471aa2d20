#pragma once

// The entries of the two parameter maps, each declared once: its key, the value a new
// configuration takes, and the range that is checked before a calculation uses it. Formula
// parameters (CalculationParams::formulaParams) are doubles; the window's control parameters
// (CalculatorSettings::ctrParams) are integer half sizes and an angle in radians. A reader
// that takes another value for a missing entry says so where it reads.

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace hm::param {

// Base of every logarithm of the gains.
inline const QString kLogBase = QStringLiteral("logbase");
inline constexpr double kLogBaseDefault = 2.0;
// A base that is not finite, not positive or 1 gives no usable logarithm (0 would make every
// gain 0 without a word).
inline bool LogBaseUsable(double base) { return std::isfinite(base) && base > 0.0 && base != 1.0; }

// Order of the Renyi formula; 1 is the Shannon limit, which the Renyi formula cannot take.
inline const QString kAlpha = QStringLiteral("alpha");
inline constexpr double kAlphaDefault = 1.0;
inline bool AlphaUsable(double alpha)
{
    return std::isfinite(alpha) && alpha >= 0.0 && alpha != 1.0;
}

// Rectangle: the window is 2 hw + 1 pixels wide and 2 hh + 1 high, from 0 up to the largest
// half size whose side still fits 32 bits.
inline const QString kHalfWidth = QStringLiteral("hw");
inline const QString kHalfHeight = QStringLiteral("hh");
inline constexpr int kHalfSizeDefault = 1;
inline constexpr qint32 kHalfSizeMax = (std::numeric_limits<qint32>::max() - 1) / 2;

// Ellipse: half axes a >= b >= 1 (the mask drawing refuses others) and the rotation phi.
inline const QString kHalfAxisA = QStringLiteral("a");
inline const QString kHalfAxisB = QStringLiteral("b");
inline constexpr int kHalfAxisDefault = 1;
inline const QString kPhi = QStringLiteral("phi");
inline constexpr double kPhiDefault = 0.0;

} // namespace hm::param
