#pragma once
// Requests whose type is known only at run time, as the receiving side of the
// extension meets them: it reads the envelope's "type", maps the kind to its
// request type and decodes the token with it.
//
//   auto kind = ExtensionRequestType::fromRawValue(envelopeType);
//   AnyExtensionRequest request = kind->associatedRequestType().fromJWT(token);
//   if (auto* timer = request.as<UserInteractionTimerExtensionRequest>()) ...

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "FolianKit/ExtensionRequest.hpp"

namespace foliankit {

class AnyExtensionRequest {
public:
    template <ExtensionRequestValue T>
    explicit AnyExtensionRequest(T request) : box_(std::make_shared<Box<T>>(std::move(request))) {}

    ExtensionRequestType requestType() const { return box_->requestType(); }
    std::string createJWT() const { return box_->createJWT(); }
    bedrock::Data extensionAttachment() const { return box_->extensionAttachment(); }

    // The request as its own type; nullptr when it is of another.
    template <class T>
    const T* as() const {
        auto* box = dynamic_cast<const Box<T>*>(box_.get());
        return box ? &box->value : nullptr;
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual ExtensionRequestType requestType() const = 0;
        virtual std::string createJWT() const = 0;
        virtual bedrock::Data extensionAttachment() const = 0;
    };
    template <class T>
    struct Box final : Concept {
        explicit Box(T request) : value(std::move(request)) {}
        ExtensionRequestType requestType() const override { return value.requestType(); }
        std::string createJWT() const override { return value.createJWT(); }
        bedrock::Data extensionAttachment() const override { return value.extensionAttachment(); }
        T value;
    };

    std::shared_ptr<const Concept> box_;
};

// A request type, chosen at run time.
struct AnyExtensionRequestType {
    std::type_index type;
    // Decodes a request of this type from its token; throws JWTError.
    AnyExtensionRequest (*fromJWT)(std::string_view jwt);

    template <class T>
    bool is() const {
        return type == std::type_index(typeid(T));
    }

    template <ExtensionRequestValue T>
    static AnyExtensionRequestType of() {
        return {typeid(T), [](std::string_view jwt) { return AnyExtensionRequest(T::fromJWT(jwt)); }};
    }
};

}  // namespace foliankit
