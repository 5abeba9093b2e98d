#pragma once

namespace tavrin {

// The application's own start-at-login registration with the system.
class LoginItems {
public:
    // The system's answer, in its own numbering.
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    LoginItems() = default;
    LoginItems(const LoginItems&) = delete;
    LoginItems& operator=(const LoginItems&) = delete;
    virtual ~LoginItems() = default;

    virtual Status status() const = 0;
    // Each either succeeds or fails; a registration may succeed and still need the user's approval.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};

} // namespace tavrin
