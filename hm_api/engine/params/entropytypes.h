#pragma once

// The small enumerations that key a calculation: what is computed, with which formula, on
// which kind of input, over which neighbourhood and on which device. All are stored as
// 32-bit integers in records and files, so values outside the lists can arrive from files.

#include <QFlags>
#include <QtGlobal>

namespace hm {

enum EntropyType : qint32 {
    ePIG_RGB = 3,
    ePIG_Gray = 4,
    ePDG_Gray = 8,
    ePDG_RGB = 9,
};

enum EntropyFormula : qint32 {
    eShannon = 0,
    eRenyi = 1,
};

// 1: a raw mosaic split into the four half-size planes red, green 1, blue, green 2.
enum ImageType : qint32 {
    eImageRGBOrGray = 0,
    eImageBayerRaw = 1,
};

enum CalculationType : qint32 {
    eWholeImage = 0,
    eCross = 1,
    eEllipse = 2,
    eRectangle = 3,
};

enum ProbabilityType : qint32 {
    eHistogram = 0,
};

enum ComputingDevice : qint32 {
    eCPU = 0,
    eCUDA = 1,
};

// Which part of a result a file holds: PDG results are written as their positive part and
// the magnitude of their negative part.
enum EntropySign : qint32 {
    eSignWhole = 0,
    eSignPlus = 1,
    eSignMinus = 2,
};

// What a configuration writes per input image or pair.
enum SavedEntropyItem : qint32 {
    eEntropyImages = 1, // the 8-bit result images and their normalisation files
    eMatFiles = 2,
};
Q_DECLARE_FLAGS(SavedEntropyItems, SavedEntropyItem)

} // namespace hm

Q_DECLARE_OPERATORS_FOR_FLAGS(hm::SavedEntropyItems)
