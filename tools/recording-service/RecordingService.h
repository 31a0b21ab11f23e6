#pragma once

#include <QDBusContext>
#include <QFile>
#include <QObject>
#include <QString>

// The automation object as the collector sees it on the bus. Every call is
// appended to the record file as one JSON array: the method, then its
// arguments.
class TRecordingService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvelund.Lumiscan.AutoObject")

public:
    enum Mode { Answer, Fail, Hang };

    TRecordingService(const QString &recordFile, Mode mode, QObject *parent = nullptr);

public slots:
    void NotifyDataChanged();
    void NotifyState(int id, int state);
    void NotifyValue(const QString &patientId, const QString &label, const QString &unit,
                     double time, double value);
    void NotifyEndMark(int id, const QString &label, const QString &unit, double time, int code);

private:
    void Record(const QString &method, const QVariantList &arguments);

    QFile file_;
    Mode mode_;
};
