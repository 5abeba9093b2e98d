#pragma once

#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace tavrin {

// Appends lines to "diagnostics.log" in one support directory, keeping the directory, the lock file and the log open
// between lines. Each line still takes the advisory lock, rotates when the log has grown past the threshold and goes
// out in one append-mode write; a file is reopened when another process rotated it or anything else replaced or
// removed it, so a line always lands in the file that carries the name. Not thread-safe: one owner serialises it.
class DiagnosticLogAppender {
public:
    explicit DiagnosticLogAppender(std::filesystem::path directory);
    ~DiagnosticLogAppender();
    DiagnosticLogAppender(const DiagnosticLogAppender&) = delete;
    DiagnosticLogAppender& operator=(const DiagnosticLogAppender&) = delete;

    // Failures drop the line silently, as does a directory that is a symbolic link or another user's; no file is
    // opened through a symbolic link. Without a lock file the line is appended unlocked and without rotation.
    void append(std::string_view line);

private:
    bool openDirectory();
    bool openLog();
    bool statLog(struct stat& named) const;
    bool isHeldLog(const struct stat& named) const;
    void lock();
    void unlock();
    bool directoryRemoved() const;
    void closeAll();
    void closeLog();

    std::filesystem::path directory_;
    int directoryFd_ = -1;
    int lockFd_ = -1;
    int logFd_ = -1;
    dev_t logDevice_ = 0;
    ino_t logInode_ = 0;
    dev_t lockDevice_ = 0;
    ino_t lockInode_ = 0;
    bool locked_ = false;
};

} // namespace tavrin
