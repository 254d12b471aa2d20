// Runs hm::Worker over a folder of input images as the program does, after the engine's
// start-up, and prints one JSON line with the protocol, the outcome and the configuration
// records, for check_worker.py to compare with the files on disk and with numpy.
//
//   worker_tool SPEC.json
//
// The spec names the run's parameters (inputDir, inputFiles, preprocessing, configurations,
// outputFormat, savedItems, exportMat..., reverseMatRows, saveOutputs) and optionally:
//   "hook": {"line": L, "occurrence": n, "action": "cancel" | "probe" | "destroy"}
//       when the n-th protocol line L arrives (on the worker's thread): cancel the run; or
//       hold the run there while the main thread calls start (with "probeParams") and
//       result; or let the main thread delete the running worker;
//   "cap": {"bytes": N, "from": L, "until": M}  the files written from the first protocol line
//       L until the first line M after it are capped at N bytes, as on a full disk;
//   "project": true  after the run, the folder's project gets the records with
//       addOrReplaceItem and is saved, then opened again and printed;
//   "loadItems": true  every result's "hmsettings.xml" is read back and printed;
//   "translate": true  the worker's texts are marked "<text>" by a translator.
//   "scanDepth": true  before the run, the colour-depth scan of inputDir over the accepted
//       input suffixes; its bit depth is printed as "depth".
// The output also lists every progress update as [total, total text, task, task text].

#include "hm_api/engine/plugins/startup.h"
#include "hm_api/project/project.h"
#include "hm_api/project/projectitem.h"
#include "hm_api/project/worker.h"

#include "vek_utils/colordepthdir.h"
#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include "filesizelimit.h"
#include "markingtranslator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

hm::Worker::Configuration ConfigurationOf(const QJsonObject& c)
{
    hm::CalculatorSettings settings;
    settings.calcType = hm::CalculationType(c.value(QStringLiteral("calcType")).toInt());
    const QJsonObject ctr = c.value(QStringLiteral("ctrParams")).toObject();
    for (auto it = ctr.begin(); it != ctr.end(); ++it)
        settings.ctrParams.insert(it.key(), it.value().toVariant());

    hm::CalculationParams params;
    params.entType = hm::EntropyType(c.value(QStringLiteral("entType")).toInt());
    params.formula = hm::EntropyFormula(c.value(QStringLiteral("formula")).toInt());
    params.formulaParams.insert(QStringLiteral("logbase"),
                                c.value(QStringLiteral("logbase")).toDouble(2.0));
    if (c.contains(QStringLiteral("alpha")))
        params.formulaParams.insert(QStringLiteral("alpha"),
                                    c.value(QStringLiteral("alpha")).toDouble());
    params.calcPIE = c.value(QStringLiteral("calcPIE")).toBool(true);
    params.calcPIED = c.value(QStringLiteral("calcPIED")).toBool(true);
    params.calcG1G2Separated = c.value(QStringLiteral("calcG1G2Separated")).toBool(false);
    return {settings, params};
}

hm::Worker::WorkerParams ParamsOf(const QJsonObject& s)
{
    hm::Worker::WorkerParams p;
    p.inputDir = s.value(QStringLiteral("inputDir")).toString();
    for (const QJsonValue& v : s.value(QStringLiteral("inputFiles")).toArray())
        p.inputFiles << v.toString();
    const QJsonObject pre = s.value(QStringLiteral("preprocessing")).toObject();
    p.preprocessing.imageType = hm::ImageType(pre.value(QStringLiteral("imageType")).toInt(0));
    p.preprocessing.colorBitDepth = pre.value(QStringLiteral("colorBitDepth")).toInt(8);
    p.preprocessing.scaledColorBitDepth = pre.value(QStringLiteral("scaledColorBitDepth")).toInt(0);
    p.preprocessing.bayerGrid = zv::ExBayerGrid(pre.value(QStringLiteral("bayerGrid")).toInt(4));
    p.preprocessing.removeZeroBin = pre.value(QStringLiteral("removeZeroBin")).toBool(false);
    // "crop": [left, top, right, bottom] sets the crop with those margins.
    const QJsonArray crop = pre.value(QStringLiteral("crop")).toArray();
    p.preprocessing.crop = crop.size() == 4;
    if (p.preprocessing.crop) {
        p.preprocessing.cropLeft = crop.at(0).toInt();
        p.preprocessing.cropTop = crop.at(1).toInt();
        p.preprocessing.cropRight = crop.at(2).toInt();
        p.preprocessing.cropBottom = crop.at(3).toInt();
    }
    for (const QJsonValue& v : s.value(QStringLiteral("configurations")).toArray())
        p.configurations << ConfigurationOf(v.toObject());
    p.outputFormat = s.value(QStringLiteral("outputFormat")).toString(QStringLiteral("tif"));
    p.savedItems = s.value(QStringLiteral("savedItems")).toInt(3);
    p.exportMatChannelsSeparated =
        s.value(QStringLiteral("exportMatChannelsSeparated")).toBool(true);
    p.exportMatChannelsBayer = s.value(QStringLiteral("exportMatChannelsBayer")).toBool(false);
    p.reverseMatRows = s.value(QStringLiteral("reverseMatRows")).toBool(true);
    p.saveOutputs = s.value(QStringLiteral("saveOutputs")).toBool(true);
    return p;
}

QJsonObject ItemJson(const hm::ProjectItem& item)
{
    const hm::Preprocessing& pre = item.preprocessing;
    QJsonObject ctr;
    for (auto it = item.calcSettings.ctrParams.begin(); it != item.calcSettings.ctrParams.end();
         ++it)
        ctr.insert(it.key(), it.value().toString());
    QJsonObject files;
    for (auto it = item.processedFiles.begin(); it != item.processedFiles.end(); ++it) {
        QJsonArray list;
        for (const hm::ProjectItem::FileItem& f : it.value())
            list.append(QJsonObject{{QStringLiteral("filename"), f.filename},
                                    {QStringLiteral("md5sum"), f.md5sum},
                                    {QStringLiteral("type"), f.type},
                                    {QStringLiteral("sign"), f.sign}});
        files.insert(it.key(), list);
    }
    const hm::CalculationParams& cp = item.calcParams;
    return QJsonObject{
        {QStringLiteral("preprocessing"),
         QJsonObject{{QStringLiteral("imageType"), pre.imageType},
                     {QStringLiteral("colorBitDepth"), pre.colorBitDepth},
                     {QStringLiteral("scaledColorBitDepth"), pre.scaledColorBitDepth},
                     {QStringLiteral("bayerGrid"), int(pre.bayerGrid)}}},
        {QStringLiteral("calcParams"),
         QJsonObject{{QStringLiteral("entType"), cp.entType},
                     {QStringLiteral("formula"), cp.formula},
                     {QStringLiteral("logbase"),
                      cp.formulaParams.value(QStringLiteral("logbase")).toDouble()},
                     {QStringLiteral("calcPIE"), cp.calcPIE},
                     {QStringLiteral("calcPIED"), cp.calcPIED},
                     {QStringLiteral("calcG1G2Separated"), cp.calcG1G2Separated}}},
        {QStringLiteral("calcSettings"),
         QJsonObject{{QStringLiteral("calcType"), item.calcSettings.calcType},
                     {QStringLiteral("ctrParams"), ctr}}},
        {QStringLiteral("outputNormalization"), item.postprocessing.outputNormalization},
        {QStringLiteral("pixelSizeInMicrons"), item.pixelSizeInMicrons},
        {QStringLiteral("processedFiles"), files}};
}

QJsonArray ResultsJson(const QList<hm::Worker::Result>& results)
{
    QJsonArray out;
    for (const hm::Worker::Result& r : results)
        out.append(QJsonObject{{QStringLiteral("subdir"), r.first},
                               {QStringLiteral("item"), ItemJson(r.second)}});
    return out;
}

// The protocol's lines without their "[date]: " prefix.
QJsonArray ProtocolJson(util::Protocol& protocol)
{
    static const QRegularExpression prefix(QStringLiteral("^\\[[^\\]]*\\]: "));
    QJsonArray out;
    for (QString line : protocol.getProtocol())
        out.append(line.remove(prefix));
    return out;
}

QJsonObject ProjectJson(const QString& dir, const QList<hm::Worker::Result>& results)
{
    QJsonObject out;
    {
        hm::Project project(dir);
        for (const hm::Worker::Result& r : results)
            project.addOrReplaceItem(r.first, r.second);
        out.insert(QStringLiteral("saved"), project.save());
    }
    hm::Project reread;
    QString error;
    out.insert(QStringLiteral("loaded"), reread.load(dir, QString(), &error));
    out.insert(QStringLiteral("error"), error);
    QJsonArray inputs;
    for (const hm::Project::InputImage& in : reread.inputImages())
        inputs.append(QJsonArray{in.first, in.second});
    out.insert(QStringLiteral("inputImages"), inputs);
    QJsonArray items;
    for (const hm::Project::Item& item : reread.items())
        items.append(QJsonObject{{QStringLiteral("subdir"), item.first},
                                 {QStringLiteral("item"), ItemJson(item.second)}});
    out.insert(QStringLiteral("items"), items);
    out.insert(QStringLiteral("outputFormat"), reread.outputFormat);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile specFile(QString::fromLocal8Bit(argv[1]));
    if (!specFile.open(QIODevice::ReadOnly))
        return 2;
    const QJsonObject spec = QJsonDocument::fromJson(specFile.readAll()).object();
    hm::Init(nullptr);

    const hm::Worker::WorkerParams params = ParamsOf(spec);
    const QJsonObject hook = spec.value(QStringLiteral("hook")).toObject();
    const QString hookLine = hook.value(QStringLiteral("line")).toString();
    const int hookOccurrence = hook.value(QStringLiteral("occurrence")).toInt(1);
    const QString action = hook.value(QStringLiteral("action")).toString();
    const QJsonObject cap = spec.value(QStringLiteral("cap")).toObject();
    const QString capFrom = cap.value(QStringLiteral("from")).toString();
    const QString capUntil = cap.value(QStringLiteral("until")).toString();
    std::unique_ptr<quiltest::FileSizeLimit> limit; // set and lifted on the worker's thread
    bool capped = false;

    quiltest::MarkingTranslator translator("hm::Worker");
    if (spec.value(QStringLiteral("translate")).toBool())
        QCoreApplication::installTranslator(&translator);

    util::Protocol protocol;
    util::ProgressInfo progress;
    QJsonArray updates; // written on the worker's thread, read after it has finished
    QObject::connect(
        &progress, &util::ProgressInfo::updated, &progress,
        [&] {
            double total = 0.0;
            double task = 0.0;
            QString totalText;
            QString taskText;
            progress.getInfo(total, totalText, task, taskText);
            updates.append(QJsonArray{total, totalText, task, taskText});
        },
        Qt::DirectConnection);
    auto worker = std::make_unique<hm::Worker>();
    QSemaphore reached;
    QSemaphore go;
    std::atomic<int> seen{0};
    std::atomic<pid_t> workerThread{0};
    hm::Worker* running = worker.get();
    QObject::connect(
        &protocol, &util::Protocol::updated, &protocol,
        [&](int index) {
            QString line = protocol.getMessage(index);
            line.remove(QRegularExpression(QStringLiteral("^\\[[^\\]]*\\]: ")));
            if (!capped && !capFrom.isEmpty() && line == capFrom) {
                capped = true;
                limit = std::make_unique<quiltest::FileSizeLimit>(
                    rlim_t(cap.value(QStringLiteral("bytes")).toDouble()));
            } else if (limit && line == capUntil) {
                limit.reset();
            }
            if (hookLine.isEmpty() || line != hookLine || ++seen != hookOccurrence)
                return;
            if (action == QLatin1String("cancel")) {
                running->cancel();
            } else if (action == QLatin1String("probe")) {
                reached.release();
                go.acquire();
            } else if (action == QLatin1String("destroy")) {
                workerThread = gettid();
                reached.release();
            }
        },
        Qt::DirectConnection);

    QJsonObject out;
    if (spec.value(QStringLiteral("scanDepth")).toBool()) {
        int bits = 0;
        zv::ExImageDataType type = zv::eUnknownDataType;
        util::GetColorBitDepthFromDir(params.inputDir, hm::Project::supportedInputFormatFilter(),
                                      &bits, &type, nullptr, nullptr);
        out.insert(QStringLiteral("depth"), bits);
    }
    worker->start(params, &progress, &protocol);
    if (action == QLatin1String("probe")) {
        const bool held = reached.tryAcquire(1, 30000);
        // A second start while the first runs must change nothing.
        worker->start(ParamsOf(spec.value(QStringLiteral("probeParams")).toObject()), nullptr,
                      nullptr);
        QList<hm::Worker::Result> sentinel{{QStringLiteral("sentinel"), hm::ProjectItem()}};
        const bool whileRunning = worker->result(sentinel);
        out.insert(QStringLiteral("probe"),
                   QJsonObject{{QStringLiteral("held"), held},
                               {QStringLiteral("result"), whileRunning},
                               {QStringLiteral("untouched"),
                                sentinel.size() == 1 &&
                                    sentinel.first().first == QLatin1String("sentinel")}});
        go.release();
    } else if (action == QLatin1String("destroy")) {
        const bool held = reached.tryAcquire(1, 30000);
        worker.reset();
        // The worker's wait ends before its thread lets go of Qt's data for it; a program that
        // ended before the thread did would show that data as lost.
        const QString task = QStringLiteral("/proc/self/task/%1").arg(workerThread.load());
        const QDeadlineTimer deadline(30000);
        while (held && QFileInfo::exists(task) && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        out.insert(QStringLiteral("destroyed"), held);
    }

    if (worker) {
        worker->wait();
        QList<hm::Worker::Result> results;
        out.insert(QStringLiteral("result"), worker->result(results));
        out.insert(QStringLiteral("records"), ResultsJson(results));
        if (spec.value(QStringLiteral("loadItems")).toBool()) {
            QJsonArray loaded;
            for (const hm::Worker::Result& r : results) {
                hm::ProjectItem item;
                QString error;
                const bool ok = hm::ProjectItem::load(params.inputDir + QLatin1Char('/') + r.first,
                                                      item, &error);
                loaded.append(QJsonObject{{QStringLiteral("subdir"), r.first},
                                          {QStringLiteral("ok"), ok},
                                          {QStringLiteral("error"), error},
                                          {QStringLiteral("item"), ItemJson(item)}});
            }
            out.insert(QStringLiteral("loadedItems"), loaded);
        }
        if (spec.value(QStringLiteral("project")).toBool())
            out.insert(QStringLiteral("project"), ProjectJson(params.inputDir, results));
    }
    out.insert(QStringLiteral("protocol"), ProtocolJson(protocol));
    out.insert(QStringLiteral("progress"), updates);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    hm::Finish();
    return 0;
}
