// Coding of the extension messages. Requests write their kind first and never
// read it back: a decoded request always holds its own type's kind, but the
// payload must still be a JSON object.
#include "FolianKit/ExtensionMessages.hpp"

namespace foliankit {
namespace {

// Callers pass the same container they go on to write their own fields to, so kind and fields end
// up in one object.
void encodeKind(bedrock::KeyedEncodingContainer& container, ExtensionRequestType kind) {
    container.encode("requestType", kind);
}

}  // namespace

AppExtensionResponse AppExtensionResponse::decode(bedrock::Decoder& decoder) {
    return AppExtensionResponse(decoder.container().decode<AppExitDestination>("destination"));
}

void AppExtensionResponse::encode(bedrock::Encoder& encoder) const {
    encoder.container().encode("destination", destination);
}

AppExtensionRequest AppExtensionRequest::decode(bedrock::Decoder& decoder) {
    // The result is dropped on purpose: asking for the container is what checks that the payload
    // is an object. Without this call the decoder would never be consulted and other JSON would
    // pass as a valid request.
    decoder.container();
    return {};
}

void AppExtensionRequest::encode(bedrock::Encoder& encoder) const {
    // Kept in a named variable because encodeKind takes a non-const reference, which cannot bind
    // to a temporary.
    auto container = encoder.container();
    encodeKind(container, requestType());
}

AppResetExtensionRequest AppResetExtensionRequest::decode(bedrock::Decoder& decoder) {
    decoder.container();
    return {};
}

void AppResetExtensionRequest::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    encodeKind(container, requestType());
}

AppPricingReloadExtensionRequest AppPricingReloadExtensionRequest::decode(bedrock::Decoder& decoder) {
    decoder.container();
    return {};
}

void AppPricingReloadExtensionRequest::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    encodeKind(container, requestType());
}

// The answer to a transition request has a single field. Decode and encode name its key
// separately, so a change to "transition" must be made in both.
TransitionExtensionResponse TransitionExtensionResponse::decode(bedrock::Decoder& decoder) {
    return TransitionExtensionResponse(decoder.container().decode<LaunchTransition>("transition"));
}

void TransitionExtensionResponse::encode(bedrock::Encoder& encoder) const {
    encoder.container().encode("transition", transition);
}

TransitionExtensionRequest TransitionExtensionRequest::decode(bedrock::Decoder& decoder) {
    decoder.container();
    return {};
}

void TransitionExtensionRequest::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    encodeKind(container, requestType());
}

UserInteractionTimerExtensionRequest UserInteractionTimerExtensionRequest::decode(bedrock::Decoder& decoder) {
    // Only the interval is read; the requestType member that encode writes beside it is ignored.
    return UserInteractionTimerExtensionRequest(decoder.container().decode<double>("timerInterval"));
}

void UserInteractionTimerExtensionRequest::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    encodeKind(container, requestType());
    // Written after the kind, so an interval of 2.5 gives an object with requestType first and a
    // timerInterval of 2.5 second.
    container.encode("timerInterval", timerInterval);
}

StateNotificationRequest StateNotificationRequest::decode(bedrock::Decoder& decoder) {
    return StateNotificationRequest(decoder.container().decode<Folian::State>("state"));
}

void StateNotificationRequest::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    encodeKind(container, requestType());
    // Must stay the key that decode reads, or a request written here could not be read back.
    container.encode("state", state);
}

}  // namespace foliankit
