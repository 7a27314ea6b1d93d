#pragma once

#include <optional>
#include <span>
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

} // namespace tolvex::scores
