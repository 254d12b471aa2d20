#pragma once

// Display records of the engine's vocabulary: a value with its name and, where the program
// explains it, a description. A value outside the known ones keeps its number and gets empty
// texts.

#include <QString>
#include <QtGlobal>

namespace hm {

struct EntropyTypeItem {
    qint32 type = 0; // EntropyType
    QString name;
    QString description;
};

struct CalculationTypeItem {
    qint32 type = 0; // CalculationType
    QString name;
    QString description;
};

struct ProbabilityTypeItem {
    qint32 type = 0; // ProbabilityType
    QString name;
    QString description;
};

struct EntropyFormulaItem {
    qint32 formula = 0; // EntropyFormula
    QString name;
};

} // namespace hm
