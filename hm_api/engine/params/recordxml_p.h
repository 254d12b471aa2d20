// Private to hm_api: only its XML readers and writers in engine/ and project/ include this.
#pragma once

// Shared reading and writing of the parameter records' XML blocks. A scalar is an element
// with a "value" attribute; further attributes hang on the same element. A reader stops at
// its first failure and keeps that one message; every later step is then a no-op, so a
// block reads as a plain sequence of steps.

#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QString>
#include <QVariant>

#include <type_traits>

namespace hm::recordxml {

// The two message texts, fixed when the library is loaded; other readers of documents that
// embed these blocks use the same lookup and texts.
const QString& invalidAttributeText(); // %1 attribute, %2 element
const QString& missingElementText();   // %1 element

// How an absent attribute is taken.
enum class Absent {
    FailsToParse, // reads as an empty text: the field gets 0 and the read fails
    Refused,      // the read fails at once; the field keeps its value
    Optional,     // the field gets the given default and the read goes on
};

class BlockReader
{
public:
    // error, when not null, receives the message (empty on success) from result().
    BlockReader(const QDomElement& parent, QString* error) : parent(parent), error(error) {}

    // The first element of the tag at any depth below the parent, in document order. A
    // missing element fails the read; the null element it gives makes later steps no-ops.
    QDomElement element(const QString& tag);
    // Null without failing when missing.
    QDomElement optionalElement(const QString& tag) const;

    // Decimal integer; booleans are integers, non-zero meaning true.
    void read(const QDomElement& e, const QString& attr, qint32& field,
              Absent absent = Absent::FailsToParse, qint32 byDefault = 0);
    void read(const QDomElement& e, const QString& attr, bool& field,
              Absent absent = Absent::FailsToParse, bool byDefault = false);
    // Decimal number in the C locale.
    void read(const QDomElement& e, const QString& attr, double& field,
              Absent absent = Absent::FailsToParse, double byDefault = 0.0);
    // The 32-bit enumerations of the records.
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    void read(const QDomElement& e, const QString& attr, E& field,
              Absent absent = Absent::FailsToParse, E byDefault = E(0))
    {
        static_assert(sizeof(E) == sizeof(qint32), "enumerations are stored as 32-bit integers");
        qint32 v = qint32(field);
        read(e, attr, v, absent, qint32(byDefault));
        field = E(v);
    }

    // An optional element's "value"; the default when the element is missing.
    void readOptionalValue(const QString& tag, bool& field, bool byDefault);

    // A double stored in a map: the entry is set (0 when the text does not parse) before the
    // parse result fails the read.
    void readEntry(const QDomElement& e, const QString& attr, QMap<QString, QVariant>& map);

    bool ok() const { return message.isEmpty(); }
    // Hands the message to the caller's text; true when nothing failed.
    bool result() const;

private:
    // A failed parse leaves 0 in the field.
    template <typename T, typename Parse>
    void readParsed(const QDomElement& e, const QString& attr, T& field, Absent absent, T byDefault,
                    Parse parse);
    void invalid(const QDomElement& e, const QString& attr);

    QDomElement parent;
    QString* error;
    QString message;
};

// Writing: a new element appended to the parent, and attributes in the blocks' text forms.
QDomElement appendElement(QDomDocument& doc, QDomElement& parent, const QString& tag);
void setNumber(QDomElement& e, const QString& attr, qint32 v);
void setNumber(QDomElement& e, const QString& attr, bool v);
// With a point, in as few digits as read back to the same value.
void setNumber(QDomElement& e, const QString& attr, double v);
// An element holding only "value".
void appendValue(QDomDocument& doc, QDomElement& parent, const QString& tag, qint32 v);
void appendValue(QDomDocument& doc, QDomElement& parent, const QString& tag, bool v);

} // namespace hm::recordxml
