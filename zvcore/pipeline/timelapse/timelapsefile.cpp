// Saving and loading a timelapse set-up as an XML document.

#include "zvcore/pipeline/timelapse/timelapse.h"

#include "zvcore/core/log/log.h"
#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/pipeline/timelapse/timelapseaction.h"
#include "zvcore/pipeline/timelapse/timelapsetiming.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>

#include <memory>

namespace zv {

namespace {

// These attribute names are shared by the writer and the reader below, so both sides of the format
// spell them the same way.
const QString kValue = QStringLiteral("value");
const QString kClass = QStringLiteral("class");

// Only classes registered under the interface are made: a name from a file picks nothing else.
template <class T>
std::unique_ptr<T> CreateRegistered(const QString& className, const QString& interfaceName)
{
    // The class must appear in the interface's list before anything is created, or the result is
    // null. The result is also null when createInstance yields nothing, and every caller turns
    // that into a logged failure.
    const CxRtti* registry = CxRtti::instance();
    if (!registry->classesForInterface(interfaceName, false).contains(className))
        return nullptr;
    return std::unique_ptr<T>(registry->createInstance<T>(className));
}

// Logs the text and returns false, so a check and its message fit in one return statement.
bool Fail(const QString& text)
{
    LogError(text);
    return false;
}

} // namespace

bool CxTimelapse::saveToDom(QDomDocument& document) const
{
    // The lock is held for the whole export, so the timing, the action and the parameters are read
    // as one set.
    QMutexLocker locker(&m_mutex);
    if (!m_timing || !m_action)
        return Fail(QStringLiteral("Incomplete timelapse cannot be saved."));
    // Elements are built detached and the root joins the document only at the end. Any failed step
    // therefore leaves the document without a timelapse element.
    QDomElement root = document.createElement(QStringLiteral("timelapse"));
    QDomElement start = document.createElement(QStringLiteral("start"));
    // Mode 0 is written as "immediate" and every other value as "schedule". The startAt child
    // follows only for mode 1, in the ISO format with milliseconds that loadFromDom parses back.
    start.setAttribute(kValue, m_params.startMode == 0 ? QStringLiteral("immediate")
                                                       : QStringLiteral("schedule"));
    if (m_params.startMode == 1) {
        QDomElement startAt = document.createElement(QStringLiteral("startAt"));
        startAt.setAttribute(kValue, m_params.startAt.toString(Qt::ISODateWithMs));
        start.appendChild(startAt);
    }
    root.appendChild(start);
    QDomElement triggered = document.createElement(QStringLiteral("dataTriggered"));
    triggered.setAttribute(kValue, m_params.dataTriggered ? QStringLiteral("true")
                                                          : QStringLiteral("false"));
    root.appendChild(triggered);

    QDomElement timing = document.createElement(QStringLiteral("timing"));
    // The Qt class name is stored so that the reader can rebuild the same implementation through
    // the registry. The object then adds its own settings to this element.
    timing.setAttribute(kClass, QLatin1String(m_timing->metaObject()->className()));
    if (!m_timing->saveToDom(document, timing))
        return Fail(QStringLiteral("Failed to export the timelapse timing to DOM."));
    root.appendChild(timing);
    QDomElement action = document.createElement(QStringLiteral("action"));
    action.setAttribute(kClass, QLatin1String(m_action->metaObject()->className()));
    if (!m_action->saveToDom(document, action))
        return Fail(QStringLiteral("Failed to export the timelapse action to DOM."));
    root.appendChild(action);
    document.appendChild(root);
    return true;
}

QString CxTimelapse::saveToXml() const
{
    // The document type name is set here, but the reader checks only the root tag.
    QDomDocument document(QStringLiteral("Zorvane-Timelapse"));
    if (!saveToDom(document)) {
        LogError(QStringLiteral("Failed to dave the timelapse to DOM."));
        return QString();
    }
    // Indents one space per nesting level.
    return document.toString(1);
}

bool CxTimelapse::saveToFile(const QString& path) const
{
    // An empty string is the only failure signal from saveToXml, and a successful export always
    // holds at least the root element.
    const QString text = saveToXml();
    if (text.isEmpty())
        return Fail(QStringLiteral("Failed to export the timelapse to XML."));
    // The text goes to a temporary file beside the old one, which it replaces only once whole:
    // a failed save leaves the old set-up readable.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("Failed to open the file '%1' for writing.").arg(path));
    // UTF-8 whatever the locale, as the reader expects.
    const QByteArray bytes = text.toUtf8();
    // A full disk shows only here: the file buffers its bytes, and the commit does not look
    // at a failed final flush.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Drops the temporary file, so the old set-up is never replaced by partial text.
        file.cancelWriting();
        return false;
    }
    // The result of commit is returned as it is, so a failed replacement also reports false.
    return file.commit();
}

bool CxTimelapse::loadFromDom(const QDomDocument& document)
{
    QMutexLocker locker(&m_mutex);
    // A running timelapse is refused before the document is read, so its timing and action are
    // never swapped during a run.
    if (m_state != eTimelapseStopped)
        return Fail(QStringLiteral("Cannot load timelapse while it is started."));
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("timelapse"))
        return Fail(QStringLiteral("Invalid root tag name."));

    // Parsed values collect in this local and reach m_params only after every element has loaded,
    // so any failure leaves the previous parameters in place.
    SxTimelapseParams params;
    const QDomElement start = root.firstChildElement(QStringLiteral("start"));
    if (start.isNull() || !start.hasAttribute(kValue))
        return Fail(QStringLiteral("Missing  or invalid 'start' element."));
    // Trimmed and lower-cased, so " Schedule " reads as "schedule".
    const QString mode = start.attribute(kValue).trimmed().toLower();
    if (mode == QLatin1String("immediate")) {
        params.startMode = 0;
    } else if (mode == QLatin1String("schedule")) {
        params.startMode = 1;
        const QDomElement startAt = start.firstChildElement(QStringLiteral("startAt"));
        // A missing startAt leaves the default QDateTime, which is invalid, so the check below
        // rejects a missing time and an unparsable one alike.
        if (!startAt.isNull() && startAt.hasAttribute(kValue))
            params.startAt = QDateTime::fromString(startAt.attribute(kValue), Qt::ISODateWithMs);
        if (!params.startAt.isValid())
            return Fail(QStringLiteral("Missing or invalid 'startAt' element."));
    } else {
        return Fail(QStringLiteral("Invalid 'start' element value."));
    }
    const QDomElement triggered = root.firstChildElement(QStringLiteral("dataTriggered"));
    if (triggered.isNull() || !triggered.hasAttribute(kValue))
        return Fail(QStringLiteral("Missing  or invalid 'dataTriggered' element."));
    // Anything other than "true" after trimming and lower-casing reads as false, for example "yes"
    // or "1".
    params.dataTriggered = triggered.attribute(kValue).trimmed().toLower() == QLatin1String("true");

    QDomElement timingElement = root.firstChildElement(QStringLiteral("timing"));
    if (timingElement.isNull())
        return Fail(QStringLiteral("Missing the 'timing' element."));
    if (!timingElement.hasAttribute(kClass))
        return Fail(QStringLiteral("Invalid 'timing' element."));
    const QString timingClass = timingElement.attribute(kClass);
    // The class name comes from the file, so only names registered under the timing interface
    // produce an object. The unique_ptr deletes that object on every early return.
    auto timing =
        CreateRegistered<IxTimelapseTiming>(timingClass, QStringLiteral("IxTimelapseTiming"));
    if (!timing)
        return Fail(QStringLiteral("The '%1' timing is not registerred or it is invalid.")
                        .arg(timingClass));
    // The timing reads its settings from its own element, with the class attribute still on it.
    if (!timing->loadFromDom(timingElement))
        return Fail(QStringLiteral("Failed to load the timing from DOM."));

    QDomElement actionElement = root.firstChildElement(QStringLiteral("action"));
    if (actionElement.isNull())
        return Fail(QStringLiteral("Missing the 'action' element."));
    if (!actionElement.hasAttribute(kClass))
        return Fail(QStringLiteral("Invalid 'action' element."));
    const QString actionClass = actionElement.attribute(kClass);
    auto action =
        CreateRegistered<IxTimelapseAction>(actionClass, QStringLiteral("IxTimelapseAction"));
    if (!action)
        return Fail(QStringLiteral("The '%1' action is not registerred or it is invalid.")
                        .arg(actionClass));
    // The action is built and loaded completely before either object is handed to the timelapse.
    if (!action->loadFromDom(actionElement))
        return Fail(QStringLiteral("Failed to load the action from DOM."));

    // Ownership passes only once the setter accepts the object. release() runs after that, so a
    // refused object is still deleted by its unique_ptr.
    if (!setTimelapseTiming(timing.get()))
        return false;
    timing.release();
    if (!setAction(action.get(), nullptr))
        return false;
    action.release();
    if (m_state == eTimelapseStopped)
        m_params = params;
    return true;
}

bool CxTimelapse::loadFromXml(const QString& text)
{
    QDomDocument document;
    // Only well-formedness is checked here; the structure is checked in loadFromDom.
    if (!document.setContent(text))
        return Fail(QStringLiteral("Invalid timelapse XML file."));
    return loadFromDom(document);
}

bool CxTimelapse::loadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Failed to open the file '%1' for reading.").arg(path));
    QDomDocument document;
    // The bytes are decoded as UTF-8, the encoding that saveToFile writes.
    if (!document.setContent(QString::fromUtf8(file.readAll())))
        return Fail(QStringLiteral("Invalid timelapse settings file."));
    return loadFromDom(document);
}

} // namespace zv
