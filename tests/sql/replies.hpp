// The replies of the bridge's and the pool's calls, which come later from
// other threads, as futures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/sql/connection.hpp"

namespace kelm::test {

using Replied = std::future<sql::Result<std::string>>;
using ReplyTo = std::function<void(sql::Result<std::string>)>;

// Makes the call with a reply that fills the future.
template <class Call>
Replied reply_of(Call&& call) {
    auto promise = std::make_shared<std::promise<sql::Result<std::string>>>();
    Replied replied = promise->get_future();
    std::forward<Call>(call)(ReplyTo(
        [promise](sql::Result<std::string> outcome) { promise->set_value(std::move(outcome)); }));
    return replied;
}

// A call left unanswered fails the test instead of hanging it.
inline sql::Result<std::string> wait(Replied& replied) {
    if (replied.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "no reply within a minute";
        return std::unexpected("no reply");
    }
    return replied.get();
}

// The reply's text, or "failed: " and its failure's.
inline std::string outcome_of(Replied& replied) {
    auto outcome = wait(replied);
    return outcome ? *outcome : "failed: " + outcome.error();
}

inline bool still_waiting(const Replied& replied) {
    return replied.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
}

// A statement that never ends until it is interrupted.
inline constexpr const char* endless =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c";

}  // namespace kelm::test
