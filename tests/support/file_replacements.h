#pragma once

// How often a file was replaced since the last look: written beside it and
// renamed over it, as the settings files are. Seen through inotify on the
// folder, so the program that writes needs no hook; a thread of its own
// empties the kernel's queue, which holds only so many events.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

class TFileReplacements
{
public:
    explicit TFileReplacements(const QString &fileName)
        : name_(QFile::encodeName(QFileInfo(fileName).fileName()))
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        // The temporary names moved away keep two replacements from being
        // folded into one event.
        if (fd_ < 0 || stop_ < 0 ||
            ::inotify_add_watch(fd_,
                                QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(),
                                IN_MOVED_TO | IN_MOVED_FROM) < 0) {
            lost_ = true;
            return;
        }
        reader_ = std::thread([this] {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (fds[1].revents & POLLIN)
                    return;
                std::lock_guard lock(mutex_);
                Drain();
            }
        });
    }
    ~TFileReplacements()
    {
        if (reader_.joinable()) {
            const std::uint64_t one = 1;
            if (::write(stop_, &one, sizeof one) == sizeof one)
                reader_.join();
            else
                reader_.detach();
        }
        for (int fd : {fd_, stop_})
            if (fd >= 0)
                ::close(fd);
    }
    TFileReplacements(const TFileReplacements &) = delete;
    TFileReplacements &operator=(const TFileReplacements &) = delete;

    // The replacements since the last call; -1 when some went unseen.
    int Take()
    {
        std::lock_guard lock(mutex_);
        Drain();
        const int count = lost_ ? -1 : count_;
        count_ = 0;
        lost_ = lost_ && fd_ < 0;
        return count;
    }

private:
    // The caller holds mutex_.
    void Drain()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = fd_ < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    lost_ = true;
                else if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name)
                    ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    QByteArray name_;
    int fd_ = -1;
    int stop_ = -1;
    std::mutex mutex_;
    int count_ = 0;
    bool lost_ = false;
    std::thread reader_;
};
