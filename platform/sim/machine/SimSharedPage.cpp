/*
 * Maps small state files into memory shared between processes, and creates and checks those files.
 * A page must exist before it can be mapped: create builds the full image in private memory and
 * writes it out in one step, and map then accepts the file only if its size and all four header
 * fields match what the caller expects. The resulting object owns the mapping and unmaps it when
 * destroyed, so pointers taken from it must not outlive it.
 */
#include "platform/sim/machine/SimSharedPage.h"

#include "core/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

// Shared pages are small; anything bigger is not one of ours.
constexpr std::size_t maxPageSize = 1 << 16;

} // namespace

// The source is left null and zero-sized, so its destructor unmaps nothing and the mapping has one
// owner.
SimSharedPage::SimSharedPage(SimSharedPage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SimSharedPage& SimSharedPage::operator=(SimSharedPage&& other) noexcept {
    // Without this check, self-assignment would unmap the page and then keep nothing.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SimSharedPage::~SimSharedPage() {
    reset();
}

void SimSharedPage::reset() {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
    }
    data_ = nullptr;
    size_ = 0;
}

std::optional<SimSharedPage> SimSharedPage::map(const std::string& path, std::uint32_t magic, std::uint32_t version,
                                                std::size_t size, std::string& error) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; O_RDWR is
    // needed for a writable shared mapping.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path + ": " + FileIO::errorText(errno);
        return std::nullopt;
    }
    struct stat st {};
    // The size must match exactly before mapping, since touching mapped pages that lie wholly past
    // the end of a file raises SIGBUS.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != size) {
        ::close(fd);
        error = path + " is corrupt (wrong size)";
        return std::nullopt;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping keeps the file referenced; the descriptor is not needed any more.
    ::close(fd);
    if (data == MAP_FAILED) {
        error = path + ": " + FileIO::errorText(errno);
        return std::nullopt;
    }
    SimPageHeader header{};
    std::memcpy(&header, data, sizeof header);
    if (header.signature != simPageSignature || header.magic != magic || header.version != version ||
        header.size != size) {
        ::munmap(data, size);
        error = path + " is corrupt (unexpected header)";
        return std::nullopt;
    }
    SimSharedPage page;
    page.data_ = data;
    page.size_ = size;
    return page;
}

bool SimSharedPage::create(const std::string& path, std::uint32_t magic, std::uint32_t version, std::size_t size,
                           const std::function<void(void*)>& init, std::string& error) {
    // The header takes 16 bytes, so sizes from 16 to 65536 pass; looksValid applies the same
    // limits.
    if (size < sizeof(SimPageHeader) || size > maxPageSize) {
        error = "invalid page size";
        return false;
    }
    std::vector<unsigned char> bytes(size, 0);
    const SimPageHeader header{simPageSignature, magic, version, static_cast<std::uint32_t>(size)};
    std::memcpy(bytes.data(), &header, sizeof header);
    // init receives the start of the page, header included, so it must leave the first 16 bytes
    // alone. No other process can see the page yet.
    if (init) {
        init(bytes.data());
    }
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const FileIO::WriteResult written = FileIO::writeAtomically(path, content, {.mode = 0600, .flush = false});
    if (!written.ok) {
        error = path + ": " + written.error;
        return false;
    }
    return true;
}

bool SimSharedPage::looksValid(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path + ": " + FileIO::errorText(errno);
        return false;
    }
    struct stat st {};
    SimPageHeader header{};
    // The order matters: header fields are compared only after pread has filled the whole header.
    // A 4096-byte file, for example, must also record 4096 in its header.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::size_t>(st.st_size) >= sizeof header &&
                    static_cast<std::size_t>(st.st_size) <= maxPageSize &&
                    ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                    header.size == static_cast<std::uint64_t>(st.st_size) && header.signature == simPageSignature;
    ::close(fd);
    if (!ok) {
        error = path + " is corrupt (not a shared page)";
    }
    return ok;
}

} // namespace tavrin
