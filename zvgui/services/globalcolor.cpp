/*
 * Defines the named colours as fixed RGB triples; QColor's three-argument constructor makes each
 * fully opaque.
 */
#include "zvgui/services/globalcolor.h"

namespace zv {

// These are static objects of this unit: code run during another unit's static initialisation
// cannot count on them already holding their values, since C++ leaves that order unspecified.
const QColor CxGlobalColor::black(0, 0, 0);
const QColor CxGlobalColor::blue(20, 170, 255);
const QColor CxGlobalColor::brown(114, 78, 46);
const QColor CxGlobalColor::darkBlue(20, 20, 140);
const QColor CxGlobalColor::darkGray(53, 52, 51);
const QColor CxGlobalColor::darkGreen(0, 99, 37);
const QColor CxGlobalColor::doubleDarkGray(30, 27, 24);
const QColor CxGlobalColor::lightGray(174, 173, 172);
const QColor CxGlobalColor::lightGreen(128, 195, 66);
const QColor CxGlobalColor::lightPaleGray(241, 239, 237);
const QColor CxGlobalColor::mediumDarkGray(73, 71, 69);
const QColor CxGlobalColor::mediumGray(93, 91, 89);
const QColor CxGlobalColor::mediumGreen(50, 137, 48);
const QColor CxGlobalColor::midDarkGray(40, 38, 36);
const QColor CxGlobalColor::orange(214, 112, 21);
const QColor CxGlobalColor::paleGray(215, 214, 213);
const QColor CxGlobalColor::purple(174, 50, 160);
const QColor CxGlobalColor::red(180, 0, 0);
const QColor CxGlobalColor::regularGray(134, 132, 130);
const QColor CxGlobalColor::violet(100, 0, 170);
const QColor CxGlobalColor::white(255, 255, 255);
const QColor CxGlobalColor::yellow(224, 195, 30);

} // namespace zv
