/*
 * Declares a set of named colours as static constant members of one class, which has no other
 * members; every user reads them through the class name.
 */
#pragma once

// The named colours of the colour schemes and of the image views, all opaque.

#include "zvgui/zvgui_global.h"

#include <QColor>

namespace zv {

// Values are given in the matching source file; both lists are kept in alphabetical order.
class ZVGUI_EXPORT CxGlobalColor
{
public:
    static const QColor black;
    static const QColor blue;
    static const QColor brown;
    static const QColor darkBlue;
    static const QColor darkGray;
    static const QColor darkGreen;
    static const QColor doubleDarkGray;
    static const QColor lightGray;
    static const QColor lightGreen;
    static const QColor lightPaleGray;
    static const QColor mediumDarkGray;
    static const QColor mediumGray;
    static const QColor mediumGreen;
    static const QColor midDarkGray;
    static const QColor orange;
    static const QColor paleGray;
    static const QColor purple;
    static const QColor red;
    static const QColor regularGray;
    static const QColor violet;
    static const QColor white;
    static const QColor yellow;
};

} // namespace zv
