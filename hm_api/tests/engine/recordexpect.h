/*
 * Gives tests field-by-field expectations for the parameter records and the image metadata, so
 * that each differing field fails on its own instead of one opaque equality failing. The
 * ExpectSame overloads nest: the metadata version calls the preprocessing, calculation-parameter
 * and calculator-settings versions, and the two records that carry QVariant maps pass them to
 * ExpectSameMap. Every helper takes the expected record first and the actual one second.
 */
#pragma once

// Field-by-field comparison of the parameter records and the image metadata in tests.

#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QVariant>

namespace hmtest {

// Same keys, same variant types, values equal bit for bit (QVariant's own comparison of
// doubles is fuzzy).
inline void ExpectSameMap(const QMap<QString, QVariant>& expected,
                          const QMap<QString, QVariant>& actual)
{
    // QMap keys come back sorted, so equal lists mean the same key set. The loop still runs after
    // a mismatch: a missing key yields an invalid QVariant, whose type check then fails under that
    // key's name.
    EXPECT_EQ(expected.keys(), actual.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant got = actual.value(it.key());
        EXPECT_EQ(got.userType(), it->userType()) << it.key().toStdString();
        // Only Double variants take the exact path; a float or any other type goes through
        // QVariant's own comparison.
        if (it->userType() == QMetaType::Double)
            EXPECT_EQ(got.toDouble(), it->toDouble()) << it.key().toStdString();
        else
            EXPECT_EQ(got, *it) << it.key().toStdString();
    }
}

inline void ExpectSame(const hm::Preprocessing& e, const hm::Preprocessing& a)
{
    EXPECT_EQ(a.imageType, e.imageType);
    EXPECT_EQ(a.inputDataType, e.inputDataType);
    EXPECT_EQ(a.colorBitDepth, e.colorBitDepth);
    EXPECT_EQ(a.scaledColorBitDepth, e.scaledColorBitDepth);
    EXPECT_EQ(a.bayerGrid, e.bayerGrid);
    EXPECT_EQ(a.crop, e.crop);
    EXPECT_EQ(a.cropLeft, e.cropLeft);
    EXPECT_EQ(a.cropTop, e.cropTop);
    EXPECT_EQ(a.cropRight, e.cropRight);
    EXPECT_EQ(a.cropBottom, e.cropBottom);
    EXPECT_EQ(a.removeZeroBin, e.removeZeroBin);
}

inline void ExpectSame(const hm::CalculationParams& e, const hm::CalculationParams& a)
{
    EXPECT_EQ(a.entType, e.entType);
    EXPECT_EQ(a.formula, e.formula);
    ExpectSameMap(e.formulaParams, a.formulaParams);
    EXPECT_EQ(a.calcPIE, e.calcPIE);
    EXPECT_EQ(a.calcPIED, e.calcPIED);
    EXPECT_EQ(a.calcG1G2Separated, e.calcG1G2Separated);
}

inline void ExpectSame(const hm::CalculatorSettings& e, const hm::CalculatorSettings& a)
{
    EXPECT_EQ(a.calcType, e.calcType);
    EXPECT_EQ(a.probType, e.probType);
    ExpectSameMap(e.ctrParams, a.ctrParams);
}

// Postprocessing has no overload here; its outputNormalization is compared directly.
inline void ExpectSame(const hm::ImageMetadata& e, const hm::ImageMetadata& a)
{
    EXPECT_EQ(a.inputImage1, e.inputImage1);
    EXPECT_EQ(a.inputImage2, e.inputImage2);
    EXPECT_EQ(a.pixelSizeInMicrons, e.pixelSizeInMicrons);
    ExpectSame(e.preprocessing, a.preprocessing);
    ExpectSame(e.calcParams, a.calcParams);
    ExpectSame(e.calcSettings, a.calcSettings);
    EXPECT_EQ(a.postprocessing.outputNormalization, e.postprocessing.outputNormalization);
}

} // namespace hmtest
