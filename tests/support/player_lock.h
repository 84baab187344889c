// The library refuses a second start of a game with the same window title, so
// the tests that start the player take turns, also across test processes; the
// other desktop runs under Xvfb take the same turns. Each user has a lock file
// of their own: one that another user made could not be opened.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

class PlayerLock {
public:
    PlayerLock()
        : fd_(open(("/tmp/vesk-player-tests-" + std::to_string(getuid()) + ".lock").c_str(),
                   O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) {
            flock(fd_, LOCK_EX);
        }
    }
    ~PlayerLock() {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
        }
    }
    PlayerLock(const PlayerLock &) = delete;
    PlayerLock &operator=(const PlayerLock &) = delete;

private:
    int fd_;
};
