#include <gtest/gtest.h>

#include "scores/client_address.h"
#include "scores/log_throttle.h"
#include "scores/rate_limiter.h"
#include "support/names.h"

namespace tolvex::scores {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, ABucketRefillsAtItsRateUpToItsBurst) {
    RateLimiter limiter(2, 3);
    const auto t0 = RateLimiter::Clock::time_point{} + 1h;
    // (time after t0, allowed?)
    const std::pair<std::chrono::milliseconds, bool> steps[] = {
        {0ms, true},    {0ms, true},   {0ms, true},    {0ms, false}, // the burst, then empty
        {499ms, false}, {500ms, true}, {500ms, false},               // one token per half second
        {10s, true},    {10s, true},   {10s, true},    {10s, false}, // a long wait refills only the burst
    };
    for (const auto& [after, allowed] : steps) {
        EXPECT_EQ(limiter.allow("10.0.0.1", t0 + after), allowed) << after.count();
    }
    // Others have buckets of their own.
    EXPECT_TRUE(limiter.allow("10.0.0.2", t0 + 10s));
}

TEST(RateLimiter, ForgetsClientsWhoseBucketIsFullAgain) {
    RateLimiter limiter(1, 1);
    const auto t0 = RateLimiter::Clock::time_point{} + 1h;
    for (int i = 0; i < 100'000; ++i) {
        limiter.allow(testing::numbered("c", i), t0);
    }
    EXPECT_GE(limiter.tracked(), 60'000u); // each shard sweeps only when it has grown
    // Much later, one more round of new clients: the old ones are full again and go.
    for (int i = 0; i < 100'000; ++i) {
        limiter.allow(testing::numbered("n", i), t0 + 1h);
    }
    EXPECT_LT(limiter.tracked(), 150'000u);
    // A client still empty is never forgotten early.
    EXPECT_FALSE(limiter.allow("n99999", t0 + 1h));
}

TEST(ClientAddress, TakenFromXForwardedForOnlyBehindATrustedBalancer) {
    const std::vector<AddressRange> trusted = {*parseAddressRange("10.0.0.0/8"),
                                               *parseAddressRange("fd00::1")};
    struct Case {
        std::string peer;
        std::vector<std::string_view> forwarded;
        std::string client;
    };
    const Case cases[] = {
        {"198.51.100.7", {"203.0.113.1"}, "198.51.100.7"}, // not a balancer: its header is ignored
        {"10.1.2.3", {"203.0.113.1"}, "203.0.113.1"},
        {"10.1.2.3", {}, "10.1.2.3"},
        {"10.1.2.3", {"6.6.6.6, 203.0.113.1"}, "203.0.113.1"},   // the left part is the client's own word
        {"10.1.2.3", {"203.0.113.1, 10.9.9.9"}, "203.0.113.1"},  // two balancers in a row
        {"10.1.2.3", {"6.6.6.6", "203.0.113.1"}, "203.0.113.1"}, // repeated fields count in order
        {"10.1.2.3", {"203.0.113.1:5555"}, "203.0.113.1"},
        {"10.1.2.3", {"[2001:db8::5]:443"}, "2001:db8::5"},
        {"10.1.2.3", {"garbage"}, "10.1.2.3"},
        {"10.1.2.3", {"6.6.6.6, garbage"}, "10.1.2.3"},
        {"::ffff:10.1.2.3", {"203.0.113.1"}, "203.0.113.1"}, // as a dual-stack socket reports it
        {"fd00::1", {"2001:db8::9"}, "2001:db8::9"},
        {"fd00::2", {"2001:db8::9"}, "fd00::2"},
    };
    for (const Case& c : cases) {
        const auto peer = boost::asio::ip::make_address(c.peer);
        EXPECT_EQ(clientAddress(peer, c.forwarded, trusted).to_string(), c.client) << c.peer;
    }
    // Trusting nobody: always the peer.
    EXPECT_EQ(clientAddress(boost::asio::ip::make_address("10.1.2.3"), cases[1].forwarded, {}).to_string(),
              "10.1.2.3");
}

TEST(ClientAddress, Ranges) {
    for (const std::string_view bad : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "nowhere", "::/129"}) {
        EXPECT_FALSE(parseAddressRange(bad).has_value()) << bad;
    }
    const auto range = parseAddressRange("192.168.4.0/22");
    ASSERT_TRUE(range.has_value());
    EXPECT_TRUE(range->contains(boost::asio::ip::make_address("192.168.7.255")));
    EXPECT_FALSE(range->contains(boost::asio::ip::make_address("192.168.8.0")));
    EXPECT_FALSE(range->contains(boost::asio::ip::make_address("::1")));
    EXPECT_TRUE(parseAddressRange("0.0.0.0/0")->contains(boost::asio::ip::make_address("8.8.8.8")));
}

TEST(ClientAddress, AnIpv6ClientIsItsNetworkPrefix) {
    const std::tuple<const char*, unsigned, const char*> cases[] = {
        {"203.0.113.9", 64, "203.0.113.9"},
        {"::ffff:203.0.113.9", 64, "203.0.113.9"}, // a dual-stack socket's v4 client
        {"2001:db8:1:2:3:4:5:6", 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::1", 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2:3:4:5:6", 56, "2001:db8:1::/56"},
        {"2001:db8:1:2:3:4:5:6", 60, "2001:db8:1::/60"},
        {"2001:db8:1:2:3:4:5:6", 128, "2001:db8:1:2:3:4:5:6"},
    };
    for (const auto& [address, bits, key] : cases) {
        EXPECT_EQ(clientKey(boost::asio::ip::make_address(address), bits), key) << address << "/" << bits;
    }
}

TEST(LogThrottle, SaysTheFirstThenOncePerPeriodWithHowManyWereHeldBack) {
    LogThrottle throttle(10s);
    const auto t0 = LogThrottle::Clock::time_point{} + 1h;
    // (time after t0, said?, held back before it)
    const std::tuple<std::chrono::seconds, bool, std::uint64_t> steps[] = {
        {0s, true, 0}, {1s, false, 0}, {9s, false, 0}, {10s, true, 2}, {11s, false, 0}, {30s, true, 1},
    };
    for (const auto& [after, said, heldBack] : steps) {
        std::uint64_t unsaid = 99;
        EXPECT_EQ(throttle.due(t0 + after, unsaid), said) << after.count();
        if (said) {
            EXPECT_EQ(unsaid, heldBack) << after.count();
        }
    }
}

} // namespace
} // namespace tolvex::scores
