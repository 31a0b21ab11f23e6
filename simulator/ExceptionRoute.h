#pragma once

#include <QApplication>
#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <utility>

// Qt lets no exception cross its event loop, so every path into program
// code catches here and hands the message (8-bit) to one handler: the
// application's notify() for events, ReportingSlot() for slots.
using TExceptionHandler = std::function<void(const std::string &message)>;

void SetUnhandledExceptionHandler(TExceptionHandler handler);
// Call inside a catch block: reports the exception being handled.
void ReportCurrentException() noexcept;

// A slot that reports what it throws instead of letting it reach Qt.
template <typename F> auto ReportingSlot(F f)
{
    // Constrained, so that Qt finds how many of a signal's arguments it takes.
    return [f = std::move(f)](auto &&...args) requires std::invocable<const F &, decltype(args)...>
    {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (...) {
            ReportCurrentException();
        }
    };
}

class TSimulatorApplication : public QApplication
{
public:
    TSimulatorApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};
