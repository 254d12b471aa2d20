/*
 * Checks the colour depth index helpers against tables: each index's display text and bit count,
 * how a sample type and bit count map to an index, and the names DataTypeName gives to data types.
 * Indices outside the known range, and type and bit pairs that match no depth, are checked
 * alongside the valid ones.
 */
#include "hemtrel/colordepthindex.h"

#include <gtest/gtest.h>

namespace {

using hm::gui::BitsFromColorDepthIndex;
using hm::gui::ColorDepthIndex;
using hm::gui::ColorDepthText;

TEST(ColorDepthIndex, EveryIndexWithItsTextAndBits)
{
    // Index -1 reads "No scale" with 0 bits. Indices above 12 or below -1 share one text with 0
    // bits; the texts are compared exactly as the code spells them.
    const struct {
        int index;
        const char* text;
        int bits;
    } rows[] = {
        {-1, "No scale", 0},
        {0, "1bit", 1},
        {1, "8bit", 8},
        {2, "9bit", 9},
        {5, "12bit", 12},
        {9, "16bit", 16},
        {10, "32bit (uint32)", 32},
        {11, "32bit (float)", 32},
        {12, "64bit (double)", 64},
        {13, "Uknown color depth", 0},
        {14, "Uknown color depth", 0},
        {-2, "Uknown color depth", 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ColorDepthText(r.index), QString::fromLatin1(r.text)) << r.index;
        EXPECT_EQ(BitsFromColorDepthIndex(r.index), r.bits) << r.index;
    }
}

TEST(ColorDepthIndex, FromSampleTypeAndBits)
{
    // For uint8, 1 bit gives index 0 and 2 or 8 bits give 1. For uint16, 9 to 16 bits give bits
    // minus 7, e.g. 12 bits give 5. uint32, float and double take one index each whatever the bit
    // count. Every other pair gives 13.
    const struct {
        zv::ExImageDataType type;
        int bits;
        int index;
    } rows[] = {
        {zv::eUInt8, 1, 0},    {zv::eUInt8, 2, 1},   {zv::eUInt8, 8, 1},
        {zv::eUInt8, 0, 13},   {zv::eUInt8, 9, 13},  {zv::eUInt16, 8, 13},
        {zv::eUInt16, 9, 2},   {zv::eUInt16, 12, 5}, {zv::eUInt16, 16, 9},
        {zv::eUInt16, 17, 13}, {zv::eUInt32, 0, 10}, {zv::eUInt32, 12, 10},
        {zv::eFloat, 3, 11},   {zv::eFloat, 32, 11}, {zv::eDouble, 0, 12},
        {zv::eDouble, 64, 12}, {zv::eInt16, 12, 13}, {zv::eUnknownDataType, 8, 13},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ColorDepthIndex(r.type, r.bits), r.index) << r.type << " " << r.bits;
}

// The names the detection's protocol line shows.
TEST(ColorDepthIndex, DataTypeNames)
{
    EXPECT_EQ(QString::fromLatin1(zv::DataTypeName(zv::eUInt8)), QStringLiteral("uint8"));
    EXPECT_EQ(QString::fromLatin1(zv::DataTypeName(zv::eUInt16)), QStringLiteral("uint16"));
    EXPECT_EQ(QString::fromLatin1(zv::DataTypeName(zv::eDouble)), QStringLiteral("double"));
    // A number outside the tested enumerators gets the fallback name.
    EXPECT_EQ(QString::fromLatin1(zv::DataTypeName(99)), QStringLiteral("unknown"));
}

} // namespace
