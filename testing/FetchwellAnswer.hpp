#pragma once
// The one response a Fetchwell request gets, sent and waited for on the main
// run loop. Header-only, for the test programs that link Fetchwell.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

namespace vitrine::testing {

// Sends `request` (completing on the main queue) and spins the main run loop
// until its response came, then a little longer: a second response fails the
// test. None, and a failed test, when nothing came within `limit`; assert on
// it before reading it.
template <class R>
std::optional<typename R::Response> answer(const R& request, orbis::Seconds limit = orbis::Seconds(10)) {
    // Shared with the completion, which may still come after a timeout.
    auto responses = std::make_shared<std::vector<typename R::Response>>();
    fetchwell::send(request, [responses](typename R::Response response) {
        EXPECT_TRUE(orbis::DispatchQueue::isMainThread());
        responses->push_back(std::move(response));
    });
    auto& loop = orbis::RunLoop::main();
    if (!loop.spinUntil([&] { return !responses->empty(); }, limit)) {
        ADD_FAILURE() << "no response within " << limit.count() << " s";
        return std::nullopt;
    }
    loop.spinUntil([] { return false; }, orbis::Seconds(0.02));
    EXPECT_EQ(responses->size(), 1u) << "more than one response";
    return std::move(responses->front());
}

}  // namespace vitrine::testing
