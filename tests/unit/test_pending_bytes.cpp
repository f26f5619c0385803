/*
 * Tests the holding area for byte payloads handed to a window by token. hold stores bytes for an
 * owner text and returns a fresh token, claim returns them once and only to that exact owner, and
 * expire drops what outlives its lifetime. The fixture allows 100 bytes per hold, 150 held in all
 * and a 1000 ms lifetime, and passes the time to each call so the tests control the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/pending_bytes.h"

using namespace pelbo;
using namespace std::chrono_literals;

namespace {

struct PendingBytesTest : ::testing::Test {
    PendingBytes::Clock::time_point t0 = PendingBytes::Clock::now();
    PendingBytes pending{PendingBytes::Limits{100, 150, 1000ms}};
    std::vector<uint8_t> bytes(size_t n) { return std::vector<uint8_t>(n, 0xAB); }
};

}  // namespace

TEST_F(PendingBytesTest, OnlyTheSendingWindowClaimsTheBytesAndOnlyOnce) {
    auto token = pending.hold("main#1", {1, 2, 3}, t0);
    ASSERT_TRUE(token);
    // The owner must match in full: the same name with another number after # is refused.
    EXPECT_FALSE(pending.claim(*token, "postit-x#2", t0)) << "another window's bytes";
    EXPECT_FALSE(pending.claim(*token, "main#7", t0)) << "a later window of the same name";
    EXPECT_EQ(pending.claim(*token, "main#1", t0), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(pending.claim(*token, "main#1", t0)) << "claimed already";
    // An empty token is refused too.
    EXPECT_FALSE(pending.claim("", "main#1", t0));
    EXPECT_EQ(pending.held_bytes(), 0u);

    auto a = pending.hold("main#1", {}, t0);
    auto b = pending.hold("main#1", {}, t0);
    ASSERT_TRUE(a && b);
    // Each hold gets its own token, even with equal owner and bytes.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(pending.claim(*b, "main#1", t0), std::vector<uint8_t>{}) << "empty bytes are bytes too";
}

TEST_F(PendingBytesTest, LimitsHoldForOneAndForAllThatWait) {
    EXPECT_FALSE(pending.hold("main#1", bytes(101), t0)) << "over the limit for one";
    auto first = pending.hold("main#1", bytes(100), t0);
    ASSERT_TRUE(first);
    // 100 already held plus 51 is 151, over the 150 total.
    EXPECT_FALSE(pending.hold("main#1", bytes(51), t0)) << "over the limit for all";
    EXPECT_TRUE(pending.hold("main#1", bytes(50), t0));
    EXPECT_EQ(pending.held_bytes(), 150u);
    ASSERT_TRUE(pending.claim(*first, "main#1", t0));
    // The claim freed 100, and 50 + 100 = 150 fits again.
    EXPECT_TRUE(pending.hold("main#1", bytes(100), t0)) << "a claim frees its room";
}

TEST_F(PendingBytesTest, WhatNobodyClaimsGoesAfterItsLifetime) {
    auto old = pending.hold("main#1", bytes(100), t0);
    auto young = pending.hold("main#1", bytes(10), t0 + 600ms);
    ASSERT_TRUE(old && young);
    // expire returns the next deadline. At 999 ms nothing has aged out, so it is t0 + 1000 ms.
    EXPECT_EQ(pending.expire(t0 + 999ms), t0 + 1000ms);
    // At exactly 1000 ms the old hold goes, and the next deadline is the young one's, 600 + 1000
    // ms.
    EXPECT_EQ(pending.expire(t0 + 1000ms), t0 + 1600ms);
    EXPECT_EQ(pending.held_bytes(), 10u);
    EXPECT_FALSE(pending.claim(*old, "main#1", t0 + 1000ms));
    EXPECT_TRUE(pending.hold("main#1", bytes(100), t0 + 1000ms)) << "the expired room is free again";
    // claim also refuses a hold that has reached its lifetime, without an expire call first.
    EXPECT_FALSE(pending.claim(*young, "main#1", t0 + 1600ms));
}
