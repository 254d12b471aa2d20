#pragma once
// A form that builds a configured timelapse from the user's choices (source, start, timing and
// action, the last two among the registered classes, each set up in the widget its class
// supplies) and loads and saves such a set-up as a timelapse file.
#include "zvgui/zvgui_global.h"

#include <QList>
#include <QWidget>

namespace Ui {
class CxTimelapseSettings;
}

namespace zv {

class CxTimelapse;
class IxDataSource;
class IxTimelapseAction;
class IxTimelapseActionSettings;
class IxTimelapseDataSourceEnumerator;
class IxTimelapseTiming;
class IxTimelapseTimingSettings;

class ZVGUI_EXPORT CxTimelapseSettings : public QWidget
{
    Q_OBJECT
public:
    CxTimelapseSettings(IxTimelapseDataSourceEnumerator* enumerator, QWidget* parent = nullptr);
    // The prototypes and every settings widget go with the form.
    ~CxTimelapseSettings() override;

    // Null when a choice, the pipe, the branch item, the timing or the action is missing; the
    // caller owns the result.
    virtual CxTimelapse* createTimelapse() const;
    // Selects what the timelapse uses; false only for null.
    virtual bool setup(const CxTimelapse* timelapse);

protected:
    // The form takes the widget; a null one is ignored, one for a class already present is
    // refused (and kept hidden until the form goes).
    void addTimingSettings(IxTimelapseTimingSettings* settings);
    void addActionSettings(IxTimelapseActionSettings* settings);
    void addDefaultTimingsAndSettings();
    void createUi();
    void updateTabTiming();
    void updateTabAction();
    // Entry index or -1.
    int timingIndex(IxTimelapseTiming* prototype) const;
    int actionIndex(IxTimelapseAction* prototype) const;
    IxTimelapseTimingSettings* currentTimingSettings() const;
    IxTimelapseActionSettings* currentActionSettings() const;

protected slots:
    void onCbStartTypeCurrentIndexChanged(int index);
    void onCbTimingCurrentIndexChanged(int index);
    void onCbActionCurrentIndexChanged(int index);
    void on_btSave_clicked();
    void on_btLoad_clicked();

private:
    struct SxTimingEntry {
        IxTimelapseTiming* prototype;
        IxTimelapseTimingSettings* settings;
    };
    struct SxActionEntry {
        IxTimelapseAction* prototype;
        IxTimelapseActionSettings* settings;
    };

    IxTimelapseTiming* currentTimingPrototype() const;
    IxTimelapseAction* currentActionPrototype() const;
    IxDataSource* currentDataSource() const;
    void keepRefused(QWidget* settings);

    Ui::CxTimelapseSettings* ui;
    QList<SxTimingEntry> m_timings;
    QList<SxActionEntry> m_actions;
    IxTimelapseDataSourceEnumerator* m_enumerator;
    QList<IxDataSource*> m_dataSources;
};

} // namespace zv
