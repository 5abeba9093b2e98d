#pragma once

#include "UpdateKit/session/UpdateMachinery.h"

namespace updatekit {

// The machinery itself: UpdateDownloader, SignatureVerifier and ArchiveExtractor. The application reaches it through
// its module (UpdateMachineryModule); tests and tools link it in.
class StandardUpdateMachinery final : public UpdateMachinery {
public:
    // A factory that makes the linked-in machinery; it never fails.
    static UpdateMachineryFactory linked();

    std::unique_ptr<Fetcher> makeFetcher() override;
    VerifyResult verify(const QByteArray& data, const QString& signatureBase64, const QStringList& publicKeys,
                        SignatureVerifier::Subject subject) const override;
    VerifyResult verifyFile(const std::filesystem::path& file, const QString& signatureBase64,
                            const QStringList& publicKeys) const override;
    ExtractResult extract(const std::filesystem::path& archive,
                          const std::filesystem::path& destination) const override;
};

} // namespace updatekit
