#include "Fetchwell/HTTPProgress.hpp"

#include <cmath>

#include "Bedrock/Async.hpp"

namespace fetchwell {

namespace {

std::optional<std::int64_t> byteCount(const orbis::Progress& progress, const char* key) {
    std::optional<bedrock::Value> value = progress.userInfoObject(key);
    return value ? value->asInteger() : std::nullopt;
}

}  // namespace

std::int64_t HTTPProgress::completedBytes() const {
    return byteCount(*progress, orbis::Progress::completedByteCountKey).value_or(0);
}

std::int64_t HTTPProgress::totalBytes() const {
    return byteCount(*progress, orbis::Progress::totalByteCountKey).value_or(-1);
}

std::optional<double> HTTPProgress::percentCompleted() const {
    double fraction = progress->fractionCompleted();
    return std::isfinite(fraction) && fraction >= 0 ? fraction : 0.0;
}

std::shared_ptr<orbis::ProgressObservation> HTTPProgress::observe(const orbis::URLSessionTask& task,
                                                                  std::optional<orbis::DispatchQueue> queue,
                                                                  std::function<void(HTTPProgress)> progressHandler) {
    if (!progressHandler) return nullptr;
    auto handler = std::make_shared<std::function<void(HTTPProgress)>>(std::move(progressHandler));
    return task.progress()->observeFractionCompleted([queue = std::move(queue), handler](orbis::Progress& changed) {
        HTTPProgress value{changed.shared_from_this()};
        bedrock::async(queue, [handler, value] { (*handler)(value); });
    });
}

}  // namespace fetchwell
