// Catalog providers: reading a catalog's bytes, its layouts and the channel
// and retail providers.
#include "Vitrine/ContentManagement/ContentProviders.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/DecodingError.hpp"
#include "BedrockValue/PropertyListDecoder.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Error.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/URLSession.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/ContentManagement/ProviderError.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Models/LegacyChannelVideoCatalog.hpp"
#include "Vitrine/Utilities/Coding.hpp"

namespace vitrine {

namespace {

using TargetTable = std::map<std::string, std::vector<std::string>>;

// The session every catalog fetch shares; its callbacks run on one serial queue.
const std::shared_ptr<orbis::URLSession>& catalogSession() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& session = *new std::shared_ptr<orbis::URLSession>(orbis::URLSession::make(
        orbis::URLSessionConfiguration::ephemeral(), nullptr, orbis::DispatchQueue("com.kelda.vzr.vitrine.catalog")));
    return session;
}

// Reads the whole file before returning, so the caller waits for the disk. A URL that is not a
// file URL fails with unsupportedURL without touching the disk.
FailableResult<bedrock::Data> readLocalFile(const orbis::URL& url) {
    using Result = FailableResult<bedrock::Data>;
    if (!url.isFileURL()) return Result::failure(orbis::URLError(orbis::URLError::unsupportedURL, url));
    std::ifstream in(url.filePath(), std::ios::binary);
    if (!in) {
        // Streams are not bound to set errno, so a zero falls back to ENOENT rather than reporting
        // error 0. The value is copied before the message is built, since the calls made there may
        // change errno.
        int code = errno ? errno : ENOENT;
        return Result::failure(orbis::Error(
            "OrbisPOSIXErrorDomain", code,
            "The file \"" + url.filePath().filename().string() + "\" couldn't be opened: " + std::strerror(code)));
    }
    bedrock::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Result::failure(orbis::Error("OrbisPOSIXErrorDomain", EIO, "The file couldn't be read."));
    return Result::success(std::move(bytes));
}

// Turns whatever the decoder throws into a failure result, so callers test a single value and need
// no try block. The catch takes exceptions of every type and keeps the original one in the
// ErrorRef.
template <class Plist>
FailableResult<Plist> plainDecode(const bedrock::Data& data) {
    try {
        bedrock::PropertyListDecoder decoder;
        return FailableResult<Plist>::success(decoder.decode<Plist>(data));
    } catch (...) {
        return FailableResult<Plist>::failure(bedrock::ErrorRef(std::current_exception()));
    }
}

}  // namespace

// VideoItems must be there: decode fails without it, and the exception travels up to parsePlist.
// Settings and Targets may be missing and then stay empty.
VideoPlist VideoPlist::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    VideoPlist plist;
    plist.VideoItems = c.decode<std::map<std::string, VideoItem>>("VideoItems");
    plist.Settings = c.decodeIfPresent<ScreensaverSettings>("Settings");
    plist.Targets = c.decodeIfPresent<TargetTable>("Targets");
    return plist;
}

// Has the same shape as VideoPlist, but the required table is Campaigns. Its keys matter later:
// campaignItems matches them against the identifiers listed in Targets.
RetailVideoPlist RetailVideoPlist::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    RetailVideoPlist plist;
    plist.Campaigns = c.decode<std::map<std::string, RetailVideoItem>>("Campaigns");
    plist.Settings = c.decodeIfPresent<ScreensaverSettings>("Settings");
    plist.Targets = c.decodeIfPresent<TargetTable>("Targets");
    return plist;
}

// Works on the raw bytes and not on the decoded catalog, so a change of spacing alone already
// gives another fingerprint. A SHA-256 digest has 32 bytes, which makes 64 hex digits.
std::string catalogFingerprint(const bedrock::Data& bytes) {
    return hexString(sha256(bytes));
}

std::optional<std::string> storedPlistHash() {
    return orbis::UserDefaults::standard().string(LastPlistHashKey);
}

// Passing nullopt removes the key, so that storedPlistHash returns nullopt again instead of an old
// hash. synchronize follows both branches, for a removal as well as for a new hash.
void storePlistHash(const std::optional<std::string>& hash) {
    auto& defaults = orbis::UserDefaults::standard();
    if (hash)
        defaults.set(LastPlistHashKey, *hash);
    else
        defaults.removeObject(LastPlistHashKey);
    defaults.synchronize();
}

// Hands the bytes or one failure to the completion. A local catalog is read at once and the
// completion runs on the caller's thread before this returns; a remote one completes later on the
// session's queue. Callers must cope with both, for example by holding no lock the completion also
// takes.
void retrieveCatalogData(const orbis::URL& url, bool remote,
                         std::function<void(FailableResult<bedrock::Data>)> completion) {
    using Result = FailableResult<bedrock::Data>;
    if (!remote) return completion(readLocalFile(url));
    // The session loads http(s) only and never follows a redirect elsewhere.
    auto task = catalogSession()->dataTask(orbis::URLRequest(url), [completion = std::move(completion)](
                                                                       std::optional<bedrock::Data> data,
                                                                       orbis::URLResponsePtr response,
                                                                       std::optional<orbis::URLError> error) {
        // Tested before the general error case, so that the message can name the size limit
        // instead of repeating the session's own error.
        if (error && error->code() == orbis::URLError::bodyTooLarge)
            return completion(Result::failure(ProviderError::couldNotGetPlist(
                "Failed to download plist, it is larger than " + std::to_string(maximumCatalogBodySize) + " bytes")));
        if (error) return completion(Result::failure(*error));
        // The transfer itself succeeded here, but the body is the server's error page: a 404 must
        // not reach the plist parser as if it were a catalog.
        if (response && response->asHTTP() && response->asHTTP()->statusCode() >= 400)
            return completion(Result::failure(
                ProviderError::couldNotGetPlist("Failed to download plist, server responded with code " +
                                                std::to_string(response->asHTTP()->statusCode()))));
        if (!data) return completion(Result::failure(ProviderError::noData()));
        completion(Result::success(std::move(*data)));
    });
    // Size limit and deadline are set before resume, so they already hold when the transfer
    // starts.
    task->setMaximumBodyLength(maximumCatalogBodySize);
    task->setDeadline(TransferLimits::current().catalogFetchDeadline);
    task->resume();
}

// MARK: - Channel layout

FailableResult<VideoPlist> BaseContentProvider::parsePlist(const bedrock::Data& data) const {
    // Decodes without any userInfo. Providers whose items need to know where the catalog lies
    // override this.
    return plainDecode<VideoPlist>(data);
}

void BaseContentProvider::fetchVideoItems(std::function<void(FailableResult<std::vector<VideoItem>>)> completion) {
    fetchPlist([completion = std::move(completion)](FailableResult<VideoPlist> plist) {
        if (plist.isFailure()) return completion(FailableResult<std::vector<VideoItem>>::failure(plist.error()));
        std::vector<VideoItem> items;
        // The map is walked in key order, so the items come out sorted by their catalog key and
        // not in the order of the file. The keys themselves are dropped.
        for (auto& [key, item] : plist.body()->VideoItems) items.push_back(item);
        completion(FailableResult<std::vector<VideoItem>>::success(std::move(items)));
    });
}

// The base class is initialised before baseURL_, so folder is still whole when the catalog's
// address is built from it and is moved away only afterwards.
ChannelContentProvider::ChannelContentProvider(orbis::URL folder)
    : BaseContentProvider(appendingPathComponent(folder, plistName), false), baseURL_(std::move(folder)) {}

std::shared_ptr<ChannelContentProvider> ChannelContentProvider::make() {
    std::filesystem::path folder = orbis::paths::applicationSupport();
    std::error_code error;
    // The error_code overload does not throw: a folder that cannot be examined counts as having no
    // catalog and ends in noPlistFound as well.
    if (!std::filesystem::exists(folder / plistName, error)) throw ProviderError::noPlistFound();
    return std::make_shared<ChannelContentProvider>(orbis::URL::fileURL(folder));
}

// Tries the current layout first and the legacy one second. Failures of the first try are only
// logged; the caller gets the error of the legacy try if both fail.
FailableResult<VideoPlist> ChannelContentProvider::parsePlist(const bedrock::Data& data) const {
    try {
        bedrock::PropertyListDecoder decoder;
        // Decode functions receive nothing but the decoder, so userInfo is the way to hand the
        // folder's address down to the nested types.
        decoder.userInfo[catalogBaseURLKey] = baseURL_;
        return FailableResult<VideoPlist>::success(decoder.decode<VideoPlist>(data));
    } catch (const bedrock::DecodingError& error) {
        logger().error(error, "Failed to decode plist.",
                       bedrock::Dictionary{{"description", decodingErrorDescription(error)}});
    } catch (const std::exception& error) {
        logger().error(error, "Error getting plist");
    }
    logger().debug("Falling back to legacy format");
    try {
        bedrock::PropertyListDecoder decoder;
        auto legacy = decoder.decode<LegacyChannelVideoCatalog>(data);
        // The old layout is rebuilt as a VideoPlist, so callers need not know which layout was
        // read. Targets stays empty here.
        VideoPlist plist;
        plist.VideoItems = legacy.convertedItems(baseURL_);
        plist.Settings = legacy.screenSaverSettings;
        return FailableResult<VideoPlist>::success(std::move(plist));
    } catch (...) {
        return FailableResult<VideoPlist>::failure(bedrock::ErrorRef(std::current_exception()));
    }
}

// MARK: - Retail

std::shared_ptr<RetailContentProvider> RetailContentProvider::standardProvider() {
    // Throws instead of returning null: a missing configuration, missing retail settings, an
    // unusable address, and a missing country code or store ID all end in noPlistFound. The last
    // two are logged first, which tells them apart.
    auto configuration = orbis::UserDefaults::standard().dictionary(orbis::ManagedConfiguration::key);
    if (!configuration) throw ProviderError::noPlistFound();
    const bedrock::Value* settings = configuration->find("RetailSettings");
    if (!settings || !settings->isDictionary()) throw ProviderError::noPlistFound();
    const bedrock::Dictionary& retail = *settings->asDictionary();

    // A value of another type counts as missing: a countryCode given as a number yields nullopt,
    // just like no countryCode at all.
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const bedrock::Value* value = retail.find(key);
        if (!value || !value->isText()) return std::nullopt;
        return *value->asText();
    };
    auto configText = text("configURL");
    std::optional<orbis::URL> url = configText && !configText->empty() ? orbis::URL::parse(*configText) : std::nullopt;
    // Only a web address or a local file: no other scheme reaches a session.
    if (!url || !(isHTTPURL(*url) || url->isFileURL())) throw ProviderError::noPlistFound();
    auto countryCode = text("countryCode");
    if (!countryCode) {
        logger().error("No countryCode in Retail Settings.");
        throw ProviderError::noPlistFound();
    }
    std::optional<std::string> storeID;
    if (auto raw = text("storeID")) {
        // Split at blanks only: other whitespace stays inside the word.
        std::size_t start = raw->find_first_not_of(' ');
        // Keeps the first word. In "  R12 North" start is 2 and the next blank is at 5, so
        // substr(2, 3) gives "R12". Without a later blank find returns npos, and the huge count is
        // cut at the end of the text. A text of blanks leaves storeID unset.
        if (start != std::string::npos) storeID = raw->substr(start, raw->find(' ', start) - start);
    }
    if (!storeID) {
        logger().error("No storeID in Retail Settings.");
        throw ProviderError::noPlistFound();
    }
    return std::make_shared<RetailContentProvider>(*url, !url->isFileURL(), *storeID, *countryCode);
}

FailableResult<RetailVideoPlist> RetailContentProvider::parsePlist(const bedrock::Data& data) const {
    try {
        bedrock::PropertyListDecoder decoder;
        // Passes the address of the catalog itself, where the channel provider passes its folder
        // under another key.
        decoder.userInfo[catalogURLKey] = plistURL_;
        return FailableResult<RetailVideoPlist>::success(decoder.decode<RetailVideoPlist>(data));
    } catch (...) {
        return FailableResult<RetailVideoPlist>::failure(bedrock::ErrorRef(std::current_exception()));
    }
}

void RetailContentProvider::fetchVideoItems(std::function<void(FailableResult<std::vector<VideoItem>>)> completion) {
    // The callback reads the store ID and country code, so it holds the provider alive until the
    // fetch ends. shared_from_this requires that a shared_ptr already owns the provider, as in
    // standardProvider.
    auto self = std::static_pointer_cast<RetailContentProvider>(shared_from_this());
    fetchPlist([self, completion = std::move(completion)](FailableResult<RetailVideoPlist> plist) {
        if (plist.isFailure()) return completion(FailableResult<std::vector<VideoItem>>::failure(plist.error()));
        completion(FailableResult<std::vector<VideoItem>>::success(self->campaignItems(*plist.body())));
    });
}

std::vector<VideoItem> RetailContentProvider::campaignItems(const RetailVideoPlist& plist) const {
    std::vector<VideoItem> items;
    // No Targets table means no selection, so all campaigns are shown. A table that names neither
    // this store nor this country is different: it gives an empty list.
    if (!plist.Targets) {
        for (const auto& [key, item] : plist.Campaigns) items.push_back(item);
        return items;
    }
    // Store and country lists are joined, not ranked. With "DE" listing a and b and store "R12"
    // listing b and c, the set holds a, b, c, and b is shown once.
    std::set<std::string> chosen;
    for (const auto& [key, identifiers] : *plist.Targets)
        if (key == storeID_ || key == countryCode_) chosen.insert(identifiers.begin(), identifiers.end());
    // Going through Campaigns rather than the set keeps the order by campaign key and passes over
    // identifiers that no campaign has.
    for (const auto& [key, item] : plist.Campaigns)
        if (chosen.count(key)) items.push_back(item);
    return items;
}

}  // namespace vitrine
