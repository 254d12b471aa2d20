#pragma once

// A project: one input folder with the list of its input images, the project-wide settings
// of the batch runs and the configurations computed on it, kept in "hmproj.xml" in that
// folder. Each configuration's own parameters and results lie in the "hmsettings.xml" of
// its output sub-folder; the project file lists only the sub-folder names. The same document
// without its folder-bound part is a settings file that can be saved anywhere.
//
// The static members fix the names of output sub-folders and the accepted input and offered
// output formats.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/postprocessing.h"
#include "hm_api/engine/params/preprocessing.h"
#include "hm_api/hm_api_global.h"
#include "hm_api/project/projectitem.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QDomDocument;

namespace hm {

class HM_API_EXPORT Project : public QObject
{
public:
    using InputImage = QPair<QString, QString>; // file name, checksum text
    using Item = QPair<QString, ProjectItem>;   // sub-folder name, configuration

    // Reads the folder's project file when there is one, else scans the folder for inputs;
    // failures are not reported.
    explicit Project(const QString& dir);
    Project();
    ~Project() override;

    // Configurations, keyed by their sub-folder names (exact, case-sensitive).
    bool addNewItem(const QString& key, const ProjectItem& item);
    void addOrReplaceItem(const QString& key, const ProjectItem& item);
    void removeItem(const QString& key);
    // Valid until the list changes; null when the key is absent.
    ProjectItem* item(const QString& key);
    const QList<Item>& items() const { return m_items; }
    bool hasItem(const QString& key) const;
    // A configuration file exists in dir (a full path).
    bool existsItem(const QString& dir) const;

    const QList<InputImage>& inputImages() const { return m_inputImages; }
    bool hasInputImage(const QString& name) const;
    // The folder with its trailing separator.
    QString inputDirname() const;
    bool isEmpty() const;
    // The folder holds a project file.
    bool exists() const;
    // The folder exists.
    bool valid() const;

    bool load(QString filter, QString* error);
    bool load(const QString& dir, QString filter, QString* error);
    // reason, when given, receives why a save failed.
    bool save(QString* reason = nullptr);
    bool saveSettings(const QString& file);
    bool loadSettings(const QString& file, QString* error);

    // The output sub-folder name of a configuration, e.g. "PIG_Gray-Ellip(11x7,30.0)-(1.0000)".
    static QString suggestItemSubdir(const CalculationParams& params, CalculatorSettings settings);
    static QStringList supportedInputFormatFilter();
    static bool isSupportedInputImage(const QString& path);
    static void registerInputImageExtension(const QString& extension);
    static QStringList supportedOutputFormatFilter();
    static QStringList supportedOutputFormatExtensions();

    // Accepted input suffixes, lower case, in the order offered.
    static QStringList _extensions;

    Preprocessing preprocessing;
    Postprocessing postprocessing;
    QString outputFormat = QStringLiteral("tif");
    bool notProcessed = true;
    qint32 savedItems = 3; // hm::SavedEntropyItems flags
    bool exportMatChannelsSeparated = true;
    bool exportMatChannelsBayer = true;
    bool reverseMatRows = false;
    bool calcPIE = false;
    bool calcPIED = false;
    bool calcG1G2Separated = true;
    qint32 inputDataLocation = 0; // 0: the inputs lie in the folder itself

private:
    static bool checkVersion(const QString& version, int& major, int& minor);
    bool loadFromDom(QDomDocument& doc, bool settingsOnly, QString* error);
    bool saveToDom(QDomDocument& doc, bool settingsOnly);
    bool loadInputFiles(QString& messages, QString filter);
    int findInputIndex(const QString& name) const;
    int findItemIndex(const QString& key) const;

    QString m_dir;
    QList<InputImage> m_inputImages;
    QList<Item> m_items;
};

} // namespace hm
