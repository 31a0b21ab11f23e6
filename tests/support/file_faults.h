#pragma once

// Files the system will not let a writer have: a full disk and permissions
// that hold for this process even when it runs as root.

#include <csignal>
#include <cstdint>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// A full disk: the process may not grow files past a limit.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// While it lives, file permissions bind this thread: root drops its power
// to override them (and takes it back at the end); anyone else is bound
// anyway. Active() is False when that could not be arranged.
class PermissionsApply
{
public:
    PermissionsApply()
    {
        if (geteuid() != 0) {
            active_ = true;
            return;
        }
        if (syscall(SYS_capget, &header_, data_) != 0)
            return;
        saved_ = data_[0].effective;
        data_[0].effective &= ~(Bit(CAP_DAC_OVERRIDE) | Bit(CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header_, data_) == 0;
        dropped_ = active_;
    }
    ~PermissionsApply()
    {
        if (!dropped_)
            return;
        data_[0].effective = saved_;
        syscall(SYS_capset, &header_, data_);
    }
    PermissionsApply(const PermissionsApply &) = delete;
    PermissionsApply &operator=(const PermissionsApply &) = delete;

    bool Active() const { return active_; }

private:
    static uint32_t Bit(int capability) { return uint32_t{1} << capability; }

    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data_[2]{};
    uint32_t saved_ = 0;
    bool active_ = false;
    bool dropped_ = false;
};
