/*
 * Turns an extension failure into one English message, chosen by its case. Where a case uses the
 * payload error, that error's localized description is appended, so the text carries the
 * underlying cause.
 */
#include "FolianKit/ExtensionError.hpp"

#include "FolianKit/JWTError.hpp"

namespace foliankit {
namespace {

// An empty reference yields an empty string, so the init message then ends right after "Extension
// failed init: ".
std::string described(const bedrock::ErrorRef& error) {
    return error ? localizedDescription(*error) : std::string();
}

}  // namespace

std::string ExtensionError::message() const {
    const bedrock::ErrorRef& error = payload();
    switch (errorCase()) {
        case Case::initError:
            return "Extension failed init: " + described(error);
        case Case::cancellation:
            return error ? "Extension cancelled with error: " + described(error) : "Extension cancelled with no error.";
        case Case::requestEncodingFailure:
            return "Request encoding failure with error: " + described(error);
        case Case::responseDecodingFailure:
            return "Response decoding failure with error: " + described(error);
        case Case::viewControllerNotProvided:
            // A missing payload gets its own words here, because an empty description would leave
            // nothing after the colon.
            return "Vistaport didn't return ViewController: " + (error ? described(error) : "Unknown Error");
        case Case::failureLoadingAttachment:
            return "Failure loading attachments from Vistaport with error: " + described(error);
        case Case::interruption:
            return "Extension interrupted by system";
        case Case::responseHadNoAttachments:
            return "Vistaport didn't return any attachments";
        case Case::couldNotFindAppViewController:
            return "App Extension process has no current ApplicationViewController in memory";
        case Case::unknownErrorLoadingAttachments:
            return "Unknown error trying to load attachments. Neither an Error nor an Attachment was provided by "
                   "Vistaport";
    }
    // Reached only by a value that matches no case above; the message is then empty.
    return {};
}

}  // namespace foliankit
