#include "UpdateKit/machinery/StandardUpdateMachinery.h"

#include "UpdateKit/transport/UpdateDownloader.h"

namespace updatekit {

UpdateMachineryFactory StandardUpdateMachinery::linked() {
    return [] { return MachineryResult{std::make_shared<StandardUpdateMachinery>(), {}}; };
}

std::unique_ptr<Fetcher> StandardUpdateMachinery::makeFetcher() {
    return std::make_unique<UpdateDownloader>();
}

VerifyResult StandardUpdateMachinery::verify(const QByteArray& data, const QString& signatureBase64,
                                             const QStringList& publicKeys, SignatureVerifier::Subject subject) const {
    return SignatureVerifier::verify(data, signatureBase64, publicKeys, subject);
}

VerifyResult StandardUpdateMachinery::verifyFile(const std::filesystem::path& file, const QString& signatureBase64,
                                                 const QStringList& publicKeys) const {
    return SignatureVerifier::verifyFile(file, signatureBase64, publicKeys);
}

ExtractResult StandardUpdateMachinery::extract(const std::filesystem::path& archive,
                                               const std::filesystem::path& destination) const {
    return ArchiveExtractor::extract(archive, destination);
}

} // namespace updatekit
