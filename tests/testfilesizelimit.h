#ifndef TESTFILESIZELIMIT_H
#define TESTFILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

// Makes writes beyond bytes fail, as on a full disk, for as long as it lives; a write past
// the limit then fails with "File too large" instead of ending the test with SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &before) != 0)
            return;
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = bytes;
        set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (set)
            ::setrlimit(RLIMIT_FSIZE, &before);
        if (previousHandler != SIG_ERR)
            std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return set; }

private:
    rlimit before{};
    void (*previousHandler)(int) = SIG_ERR;
    bool set = false;
};

#endif // TESTFILESIZELIMIT_H
