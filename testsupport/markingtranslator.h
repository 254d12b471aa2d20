#pragma once

// A translator that marks every text looked up in one context as "<source>" and leaves the
// others untranslated, so that a test sees which texts pass through which context.

#include <QByteArray>
#include <QString>
#include <QTranslator>

namespace quiltest {

class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(const char* context) : context(context) {}

    QString translate(const char* textContext, const char* source, const char*, int) const override
    {
        if (context == textContext)
            return QStringLiteral("<%1>").arg(QLatin1String(source));
        return QString();
    }
    bool isEmpty() const override { return false; }

private:
    QByteArray context;
};

} // namespace quiltest
