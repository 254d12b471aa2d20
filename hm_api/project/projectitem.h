#pragma once

// One entropy configuration of a project with the record of what a run of it produced, and
// its file "hmsettings.xml" in the configuration's output sub-folder. A plain value type.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"
#include "hm_api/hm_api_global.h"

#include <QList>
#include <QMap>
#include <QString>

class QDomDocument;
class QDomElement;

namespace hm {

class HM_API_EXPORT ProjectItem
{
public:
    struct FileItem {
        enum FileType : qint32 {
            eEntropyImage = 0,
            eMatFile = 1,
            ePIEFile = 2,  // the series file "PIE.mat"
            ePDGEFile = 3, // the series file "PDGE.mat"
        };

        QString filename;
        QString md5sum; // kept with the file; never computed
        qint32 type = eEntropyImage;
        qint32 sign = eSignWhole; // an hm::EntropySign value
    };

    // The number of inputs with recorded files (the series key "ALL" aside).
    int inputsCount() const;
    // Every entry of the type, keys in map order and entries in list order.
    QList<FileItem> itemsByType(FileItem::FileType t) const;

    static bool save(QDomDocument& doc, const ProjectItem& item);
    // Writes "hmsettings.xml" into dir, replacing an existing file.
    static bool save(const QString& dir, const ProjectItem& item);
    // error, when given, receives the messages (also alongside a true result: skipped
    // file entries).
    static bool load(const QString& dir, ProjectItem& item, QString* error);
    static bool load(QDomDocument& doc, ProjectItem& item, QString* error);

    Preprocessing preprocessing;
    CalculationParams calcParams;
    CalculatorSettings calcSettings;
    Postprocessing postprocessing;
    double pixelSizeInMicrons = 0.0;
    // Output files per input file name; "ALL" holds the files of the whole series.
    QMap<QString, QList<FileItem>> processedFiles;

private:
    static bool loadFileItem(QDomElement& e, FileItem& fi, QString& messages);
    static void saveFileItem(QDomElement& e, const FileItem& fi);
};

} // namespace hm
