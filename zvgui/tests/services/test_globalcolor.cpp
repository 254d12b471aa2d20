/*
 * Checks each named colour of CxGlobalColor in the table against its expected red, green and blue
 * values and full opacity. Every row binds a colour by reference, and one loop compares them all.
 */
#include "zvgui/services/globalcolor.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobalColor, NamedColoursAreOpaqueWithTheirValues)
{
    using zv::CxGlobalColor;
    const struct {
        // A reference, so the row refers to the static colour object itself and not to a copy made
        // when the table is built.
        const QColor& colour;
        int r, g, b;
    } cases[] = {
        {CxGlobalColor::black, 0, 0, 0},
        {CxGlobalColor::blue, 20, 170, 255},
        {CxGlobalColor::brown, 114, 78, 46},
        {CxGlobalColor::darkBlue, 20, 20, 140},
        {CxGlobalColor::darkGray, 53, 52, 51},
        {CxGlobalColor::darkGreen, 0, 99, 37},
        {CxGlobalColor::doubleDarkGray, 30, 27, 24},
        {CxGlobalColor::lightGray, 174, 173, 172},
        {CxGlobalColor::lightGreen, 128, 195, 66},
        {CxGlobalColor::lightPaleGray, 241, 239, 237},
        {CxGlobalColor::mediumDarkGray, 73, 71, 69},
        {CxGlobalColor::mediumGray, 93, 91, 89},
        {CxGlobalColor::mediumGreen, 50, 137, 48},
        {CxGlobalColor::midDarkGray, 40, 38, 36},
        {CxGlobalColor::orange, 214, 112, 21},
        {CxGlobalColor::paleGray, 215, 214, 213},
        {CxGlobalColor::purple, 174, 50, 160},
        {CxGlobalColor::red, 180, 0, 0},
        {CxGlobalColor::regularGray, 134, 132, 130},
        {CxGlobalColor::violet, 100, 0, 170},
        {CxGlobalColor::white, 255, 255, 255},
        {CxGlobalColor::yellow, 224, 195, 30},
    };
    // Fails if a row is added or removed without changing this count, so a dropped colour is
    // noticed.
    EXPECT_EQ(std::size(cases), 22u);
    for (const auto& c : cases) {
        // The streamed values name the failing row, since a QColor mismatch alone does not say
        // which colour it was.
        EXPECT_EQ(c.colour, QColor(c.r, c.g, c.b)) << c.r << "," << c.g << "," << c.b;
        // Checked apart from the RGB comparison, so partial transparency shows up as its own
        // failure.
        EXPECT_EQ(c.colour.alpha(), 255);
    }
}

} // namespace
