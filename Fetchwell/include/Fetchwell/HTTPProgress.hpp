#pragma once
// The progress of a download or an upload, as its callback receives it: a
// live view of the task's progress object (values are read when asked).
//
//   fetchwell::send(request, queue, [](fetchwell::HTTPProgress p) { bar.set(*p.percentCompleted()); }, done);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Progress.hpp"
#include "Orbis/URLSession.hpp"

namespace fetchwell {

struct HTTPProgress {
    std::shared_ptr<orbis::Progress> progress;

    // Bytes done so far; 0 when not known.
    std::int64_t completedBytes() const;
    // Bytes expected; -1 when not known.
    std::int64_t totalBytes() const;
    // Always present: the fraction completed, 0.0 to 1.0.
    std::optional<double> percentCompleted() const;

    // Posts an HTTPProgress onto `queue` (the global pool when none) at every
    // change of the task's fraction completed, until the handle is
    // invalidated or dropped. No handler: nothing is observed, no handle.
    static std::shared_ptr<orbis::ProgressObservation> observe(const orbis::URLSessionTask& task,
                                                               std::optional<orbis::DispatchQueue> queue,
                                                               std::function<void(HTTPProgress)> progressHandler);
};

using ProgressHandler = std::function<void(HTTPProgress)>;

}  // namespace fetchwell
