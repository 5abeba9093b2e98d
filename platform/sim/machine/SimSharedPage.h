#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// The first bytes of every shared page file; a page whose header does not match is refused as corrupt.
struct SimPageHeader {
    std::uint32_t signature; // simPageSignature on every page, whatever its kind
    std::uint32_t magic;     // the kind of page
    std::uint32_t version;
    std::uint32_t size;
};
inline constexpr std::uint32_t simPageSignature = 0x50535654; // "TVSP"

// A small fixed-layout file of the state directory mapped shared into this process, so that several processes (and
// signal handlers, which may not take locks or allocate) see and change the same state through atomics.
class SimSharedPage {
public:
    SimSharedPage() = default;
    SimSharedPage(const SimSharedPage&) = delete;
    SimSharedPage& operator=(const SimSharedPage&) = delete;
    SimSharedPage(SimSharedPage&& other) noexcept;
    SimSharedPage& operator=(SimSharedPage&& other) noexcept;
    ~SimSharedPage();

    // Maps an existing page file, checking its size and header. None and a reason when it is missing or corrupt.
    static std::optional<SimSharedPage> map(const std::string& path, std::uint32_t magic, std::uint32_t version,
                                            std::size_t size, std::string& error);
    // Writes a new page file (temporary file, then rename): a zeroed page with the header, then init(data).
    static bool create(const std::string& path, std::uint32_t magic, std::uint32_t version, std::size_t size,
                       const std::function<void(void*)>& init, std::string& error);
    // Checks a page file's header and size without knowing its kind (state directory validation).
    static bool looksValid(const std::string& path, std::string& error);

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void reset();

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace tavrin
