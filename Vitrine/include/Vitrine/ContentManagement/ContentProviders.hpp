#pragma once
// The sources of the catalog's items. A provider reads one property-list
// catalog, from a local file or over HTTP(S), and hands its items to one
// completion. Every operation calls its completion exactly once: for a local
// catalog before it returns, for a remote one later on the catalog session's
// queue ("com.kelda.vzr.vitrine.catalog").
//
//   VideoContentProvider            what the content manager holds
//   PlistBasedVideoContentProvider  reading, fingerprinting, decoding
//   BaseContentProvider             the channel layout (VideoPlist)
//   ChannelContentProvider          "ScreenSaver.plist" in the application-support folder
//   RetailContentProvider           the retail layout from the managed configuration

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/URL.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace bedrock {
class Decoder;
}

namespace vitrine {

// The user default of the catalog fingerprint.
inline constexpr const char* LastPlistHashKey = "LastPlistHash";

// The channel layout: "VideoItems" (required), "Settings", "Targets".
struct VideoPlist {
    std::map<std::string, VideoItem> VideoItems;
    std::optional<ScreensaverSettings> Settings;
    std::optional<std::map<std::string, std::vector<std::string>>> Targets;
    static VideoPlist decode(bedrock::Decoder& decoder);
};

// The retail layout: "Campaigns" (required; each campaign's id is its key),
// "Settings", "Targets".
struct RetailVideoPlist {
    std::map<std::string, RetailVideoItem> Campaigns;
    std::optional<ScreensaverSettings> Settings;
    std::optional<std::map<std::string, std::vector<std::string>>> Targets;
    static RetailVideoPlist decode(bedrock::Decoder& decoder);
};

class VideoContentProvider {
public:
    virtual ~VideoContentProvider() = default;
    // True when the catalog's bytes differ from those last fingerprinted;
    // stores the new fingerprint under "LastPlistHash".
    virtual void plistDidChange(std::function<void(FailableResult<bool>)> completion) = 0;
    virtual void fetchVideoItems(std::function<void(FailableResult<std::vector<VideoItem>>)> completion) = 0;
    // Where the catalog is read from, when the provider reads one address.
    virtual std::optional<orbis::URL> catalogURL() const { return std::nullopt; }
};

// The fingerprint of catalog bytes: hex of SHA-256 of their SHA-256 digest.
std::string catalogFingerprint(const bedrock::Data& bytes);

// The largest catalog body a fetch accepts; a longer one is refused.
inline constexpr std::int64_t maximumCatalogBodySize = 4 * 1024 * 1024;

// Reads catalog bytes: a local file, or one GET over the catalog session
// (a transport error, a status of 400 or more, or no body is a failure; a
// body shorter than announced, or a fetch longer than
// TransferLimits::catalogFetchDeadline, is a transport error; a body longer
// than maximumCatalogBodySize is ProviderError::couldNotGetPlist).
void retrieveCatalogData(const orbis::URL& url, bool remote,
                         std::function<void(FailableResult<bedrock::Data>)> completion);

template <class Plist>
class PlistBasedVideoContentProvider : public VideoContentProvider,
                                       public std::enable_shared_from_this<PlistBasedVideoContentProvider<Plist>> {
public:
    virtual orbis::URL plistURL() const = 0;
    virtual bool plistIsRemote() const = 0;
    virtual FailableResult<Plist> parsePlist(const bedrock::Data& data) const = 0;
    std::optional<orbis::URL> catalogURL() const override { return plistURL(); }

    // The fingerprint under "LastPlistHash"; setting none removes it.
    std::optional<std::string> previousPlistHash() const;
    void setPreviousPlistHash(const std::optional<std::string>& hash);

    void retrievePlistData(std::function<void(FailableResult<bedrock::Data>)> completion) {
        retrieveCatalogData(plistURL(), plistIsRemote(), std::move(completion));
    }

    // Keeps the provider alive until the completion has run.
    void fetchPlist(std::function<void(FailableResult<Plist>)> completion) {
        auto self = this->shared_from_this();
        retrievePlistData([self, completion = std::move(completion)](FailableResult<bedrock::Data> data) {
            if (data.isFailure()) return completion(FailableResult<Plist>::failure(data.error()));
            completion(self->parsePlist(*data.body()));
        });
    }

    void plistDidChange(std::function<void(FailableResult<bool>)> completion) override {
        std::weak_ptr<PlistBasedVideoContentProvider> weak = this->shared_from_this();
        retrievePlistData([weak, completion = std::move(completion)](FailableResult<bedrock::Data> data) {
            if (data.isFailure()) return completion(FailableResult<bool>::failure(data.error()));
            auto self = weak.lock();
            std::optional<std::string> previous = self ? self->previousPlistHash() : std::nullopt;
            std::string fingerprint;
            try {
                fingerprint = catalogFingerprint(*data.body());
            } catch (const std::exception&) {
                return completion(FailableResult<bool>::failure(bedrock::ErrorRef::current()));
            }
            bool changed = !previous || *previous != fingerprint;
            if (self) self->setPreviousPlistHash(fingerprint);
            completion(FailableResult<bool>::success(changed));
        });
    }
};

// Catalogs in the channel layout at a stored address.
class BaseContentProvider : public PlistBasedVideoContentProvider<VideoPlist> {
public:
    BaseContentProvider(orbis::URL plistURL, bool plistIsRemote)
        : plistURL_(std::move(plistURL)), plistIsRemote_(plistIsRemote) {}
    orbis::URL plistURL() const override { return plistURL_; }
    void setPlistURL(orbis::URL url) { plistURL_ = std::move(url); }
    bool plistIsRemote() const override { return plistIsRemote_; }
    void setPlistIsRemote(bool remote) { plistIsRemote_ = remote; }
    // A plain property-list decoding, no user info.
    FailableResult<VideoPlist> parsePlist(const bedrock::Data& data) const override;
    // The values of VideoItems, in the dictionary's order.
    void fetchVideoItems(std::function<void(FailableResult<std::vector<VideoItem>>)> completion) override;

private:
    orbis::URL plistURL_;
    bool plistIsRemote_;
};

class ChannelContentProvider : public BaseContentProvider {
public:
    static constexpr const char* plistName = "ScreenSaver.plist";
    // Throws ProviderError::noPlistFound without "ScreenSaver.plist" in the
    // application-support folder.
    static std::shared_ptr<ChannelContentProvider> make();
    // Decodes with the catalog's folder as "baseURL"; a catalog that is not in
    // this layout is tried in the older one ("Failed to decode plist." or
    // "Error getting plist", then "Falling back to legacy format").
    FailableResult<VideoPlist> parsePlist(const bedrock::Data& data) const override;
    const orbis::URL& baseURL() const { return baseURL_; }

    explicit ChannelContentProvider(orbis::URL folder);

private:
    orbis::URL baseURL_;
};

class RetailContentProvider : public PlistBasedVideoContentProvider<RetailVideoPlist> {
public:
    RetailContentProvider(orbis::URL plistURL, bool plistIsRemote, std::string storeID, std::string countryCode)
        : plistURL_(std::move(plistURL)),
          plistIsRemote_(plistIsRemote),
          storeID_(std::move(storeID)),
          countryCode_(std::move(countryCode)) {}

    // From "RetailSettings" of the managed configuration ("configURL",
    // "countryCode", "storeID"'s first word). Throws ProviderError::noPlistFound.
    // An http(s) address is fetched over the network; a file address is read
    // locally; any other scheme is refused.
    static std::shared_ptr<RetailContentProvider> standardProvider();

    orbis::URL plistURL() const override { return plistURL_; }
    bool plistIsRemote() const override { return plistIsRemote_; }
    const std::string& storeID() const { return storeID_; }
    const std::string& countryCode() const { return countryCode_; }
    FailableResult<RetailVideoPlist> parsePlist(const bedrock::Data& data) const override;
    void fetchVideoItems(std::function<void(FailableResult<std::vector<VideoItem>>)> completion) override;
    // Every campaign without "Targets"; otherwise those listed under the
    // store identifier or the country code, each once.
    std::vector<VideoItem> campaignItems(const RetailVideoPlist& plist) const;

private:
    orbis::URL plistURL_;
    bool plistIsRemote_;
    std::string storeID_;
    std::string countryCode_;
};

// Template members that reach the user defaults.
std::optional<std::string> storedPlistHash();
void storePlistHash(const std::optional<std::string>& hash);

template <class Plist>
std::optional<std::string> PlistBasedVideoContentProvider<Plist>::previousPlistHash() const {
    return storedPlistHash();
}
template <class Plist>
void PlistBasedVideoContentProvider<Plist>::setPreviousPlistHash(const std::optional<std::string>& hash) {
    storePlistHash(hash);
}

}  // namespace vitrine
