// Private to hm_api: only its XML readers and writers in engine/ and project/ include this.
#pragma once

// The element and attribute names of every document the system writes, each spelled once:
// the four parameter blocks, the metadata document of result images, the configuration file
// and the project file. The formula's and the window's attributes are the parameter maps'
// own keys (parameterkeys.h).

#include <QString>

namespace hm::xmlname {

// A scalar element's attribute, in every document.
inline const QString kValue = QStringLiteral("value");

// The frames of the four blocks, and the pixel size beside them.
inline const QString kPreprocessing = QStringLiteral("preprocessing");
inline const QString kCalcParams = QStringLiteral("calcParams");
inline const QString kCalcSettings = QStringLiteral("calcSettings");
inline const QString kPostprocessing = QStringLiteral("postprocessing");
inline const QString kPixelSize = QStringLiteral("pixelSizeInMicrons");

// Preprocessing: the image element carries the sample format, the crop element its margins.
inline const QString kImageType = QStringLiteral("imageType");
inline const QString kColorBitDepth = QStringLiteral("colorBitDepth");
inline const QString kInputDataType = QStringLiteral("inputDataType");
inline const QString kScaledColorBitDepth = QStringLiteral("scaledColorBitDepth");
inline const QString kBayerGrid = QStringLiteral("bayerGrid");
inline const QString kCrop = QStringLiteral("crop");
inline const QString kCropLeft = QStringLiteral("cropLeft");
inline const QString kCropTop = QStringLiteral("cropTop");
inline const QString kCropRight = QStringLiteral("cropRight");
inline const QString kCropBottom = QStringLiteral("cropBottom");
inline const QString kRemoveZeroBin = QStringLiteral("removeZeroBin");

// Calculation parameters; the three switches stand in the project file as well.
inline const QString kEntType = QStringLiteral("entType");
inline const QString kFormula = QStringLiteral("formula");
inline const QString kCalcPIE = QStringLiteral("calcPIE");
inline const QString kCalcPIED = QStringLiteral("calcPIED");
inline const QString kCalcG1G2Separated = QStringLiteral("calcG1G2Separated");

// Calculator settings and postprocessing.
inline const QString kCalcType = QStringLiteral("calcType");
inline const QString kProbType = QStringLiteral("probType");
inline const QString kCtrParams = QStringLiteral("ctrParams");
inline const QString kOutputNormalization = QStringLiteral("outputNormalization");

// The metadata document of a result image.
inline const QString kMetadataRoot = QStringLiteral("HMImageMetadata");
inline const QString kInputImage1 = QStringLiteral("inputImage1");
inline const QString kInputImage2 = QStringLiteral("inputImage2");

// Listed files: an input in either file, and its name and checksum.
inline const QString kInputFile = QStringLiteral("inputFile");
inline const QString kFilename = QStringLiteral("filename");
inline const QString kMd5sum = QStringLiteral("md5sum");

// The configuration file: the files a run produced per input.
inline const QString kSettingsRoot = QStringLiteral("hm_settings");
inline const QString kProcessedFiles = QStringLiteral("processedFiles");
inline const QString kProcessedItem = QStringLiteral("processedItem");
inline const QString kFileItem = QStringLiteral("fileItem");
inline const QString kType = QStringLiteral("type");
inline const QString kSign = QStringLiteral("sign");

// The project file.
inline const QString kProjectRoot = QStringLiteral("hm_project");
inline const QString kVersion = QStringLiteral("version");
inline const QString kOutputFormat = QStringLiteral("outputFormat");
inline const QString kNotProcessed = QStringLiteral("notProcessed");
inline const QString kSavedItems = QStringLiteral("savedItems");
inline const QString kExportMatChannelsSeparated = QStringLiteral("exportMatChannelsSeparated");
inline const QString kExportMatChannelsBayer = QStringLiteral("exportMatChannelsBayer");
inline const QString kInputDataLocation = QStringLiteral("inputDataLocation");
inline const QString kInputImages = QStringLiteral("inputImages");
inline const QString kOutputs = QStringLiteral("outputs");
inline const QString kSubdir = QStringLiteral("subdir");

} // namespace hm::xmlname
