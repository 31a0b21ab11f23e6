/*
 * Records each bus call the service receives. Each slot passes its method name and arguments to
 * Record, which writes one compact JSON array line to the record file when it is open and always
 * to stdout. Then, by the mode fixed at construction, Record answers normally, replies with an
 * error, or withholds the reply.
 */
#include "RecordingService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

TRecordingService::TRecordingService(const QString &recordFile, Mode mode, QObject *parent)
    : QObject(parent), file_(recordFile), mode_(mode)
{
    // An empty name leaves the file closed, so only stdout gets the lines; Append keeps lines from
    // earlier runs.
    if (!recordFile.isEmpty())
        file_.open(QIODevice::WriteOnly | QIODevice::Append);
}

void TRecordingService::Record(const QString &method, const QVariantList &arguments)
{
    QJsonArray line{method};
    for (const QVariant &argument : arguments)
        line.append(QJsonValue::fromVariant(argument));
    // For example, NotifyState(3, 1) yields ["NotifyState",3,1] followed by a newline.
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    if (file_.isOpen()) {
        file_.write(bytes);
        // Flushed on every call so the line is in the file before the call returns.
        file_.flush();
    }
    QTextStream(stdout) << bytes;

    if (mode_ == Fail) {
        sendErrorReply("com.orvelund.Lumiscan.Error.Failed", "The call was refused");
    } else if (mode_ == Hang) {
        // Never answer: the caller's timeout must end its wait.
        setDelayedReply(true);
    }
}

void TRecordingService::NotifyDataChanged()
{
    Record("NotifyDataChanged", {});
}

void TRecordingService::NotifyState(int id, int state)
{
    Record("NotifyState", {id, state});
}

void TRecordingService::NotifyValue(const QString &patientId, const QString &label,
                                    const QString &unit, double time, double value)
{
    Record("NotifyValue", {patientId, label, unit, time, value});
}

void TRecordingService::NotifyEndMark(int id, const QString &label, const QString &unit,
                                      double time, int code)
{
    Record("NotifyEndMark", {id, label, unit, time, code});
}
