#pragma once
// The choice of the focus algorithm and focus function among the registered classes, with
// their descriptions and their own settings widgets. The choice and the classes' settings live
// in the application's settings store; getAlgorithm and getFunction make fresh instances of
// the saved choice for whoever starts an autofocus.
#include "zvgui/zvgui_global.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QSettings;

namespace Ui {
class CxAutofocusSettings;
}

namespace zv {

class IxFocusAlgorithm;
class IxFocusController;
class IxFocusFunction;

class ZVGUI_EXPORT CxAutofocusSettings : public QWidget
{
    Q_OBJECT
public:
    // An empty allowedAlgorithms admits every registered algorithm. The controller is handed
    // to every algorithm instance and not owned.
    CxAutofocusSettings(IxFocusController* controller, QWidget* parent,
                        const QList<QString>& allowedAlgorithms);
    ~CxAutofocusSettings() override;

    void loadSettings(QSettings* settings);
    void saveSettings(QSettings* settings);

    // A new instance of the saved class with its saved settings, owned by the caller and
    // without a controller; null when nothing is saved or the class cannot be made.
    static IxFocusAlgorithm* getAlgorithm();
    static IxFocusFunction* getFunction();

private slots:
    void onCbAlgorithmCurrentIndexChanged(int index);
    void onCbFunctionCurrentIndexChanged(int index);

private:
    IxFocusAlgorithm* currentAlgorithm() const;
    IxFocusFunction* currentFunction() const;
    void updateAlgorithm();
    void updateFocusFunc();

    Ui::CxAutofocusSettings* ui;
    QMap<IxFocusAlgorithm*, QWidget*> m_algorithmWidgets;
    QWidget* m_shownAlgorithmWidget = nullptr;
    QMap<IxFocusFunction*, QWidget*> m_functionWidgets;
    QWidget* m_shownFunctionWidget = nullptr;
    IxFocusController* m_controller;
};

} // namespace zv
