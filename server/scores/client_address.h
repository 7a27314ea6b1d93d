#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace tolvex::scores {

// An address or a CIDR block ("10.0.0.7", "10.0.0.0/8", "fd00::/8").
struct AddressRange {
    boost::asio::ip::address base;
    unsigned prefix = 0;

    bool contains(const boost::asio::ip::address& address) const;
};

std::optional<AddressRange> parseAddressRange(std::string_view text);

// Who the request is from, for the rate limit. The peer, unless the peer is a trusted load balancer:
// then the nearest address in X-Forwarded-For (all of its fields, in order) that is not itself
// trusted. Anything a client wrote further left could be forged, so it is never used.
boost::asio::ip::address clientAddress(const boost::asio::ip::address& peer,
                                       std::span<const std::string_view> forwardedFor,
                                       std::span<const AddressRange> trusted);

// Who counts as one client for the rate limit and the connection cap: an IPv4 address, or the
// first `v6PrefixBits` bits of an IPv6 one ("2001:db8:1:2::/64"). A subscriber is handed a whole
// /64 and may use any address in it, so counting full IPv6 addresses would limit no one.
std::string clientKey(const boost::asio::ip::address& address, unsigned v6PrefixBits = 64);

} // namespace tolvex::scores
