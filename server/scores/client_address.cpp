#include "scores/client_address.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace tolvex::scores {

namespace ip = boost::asio::ip;

namespace {

// v4-mapped v6 addresses ("::ffff:10.0.0.1", what a dual-stack socket reports) count as v4.
ip::address plain(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<ip::address> parseAddress(std::string_view text) {
    text = trim(text);
    // Some balancers bracket v6 addresses or add a port; neither is part of who the client is.
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        text = text.substr(1, close - 1);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        text = text.substr(0, text.find(':'));
    }
    boost::system::error_code error;
    const auto address = ip::make_address(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    return plain(address);
}

} // namespace

bool AddressRange::contains(const ip::address& candidate) const {
    const ip::address address = plain(candidate);
    if (address.is_v4() != base.is_v4()) {
        return false;
    }
    std::array<unsigned char, 16> a{};
    std::array<unsigned char, 16> b{};
    std::size_t bytes = 4;
    if (address.is_v4()) {
        const auto x = address.to_v4().to_bytes();
        const auto y = base.to_v4().to_bytes();
        std::copy(x.begin(), x.end(), a.begin());
        std::copy(y.begin(), y.end(), b.begin());
    } else {
        bytes = 16;
        const auto x = address.to_v6().to_bytes();
        const auto y = base.to_v6().to_bytes();
        std::copy(x.begin(), x.end(), a.begin());
        std::copy(y.begin(), y.end(), b.begin());
    }
    unsigned left = prefix;
    for (std::size_t i = 0; i < bytes && left > 0; ++i) {
        const unsigned bits = std::min(left, 8u);
        const auto mask = static_cast<unsigned char>(0xff << (8 - bits));
        if ((a[i] & mask) != (b[i] & mask)) {
            return false;
        }
        left -= bits;
    }
    return true;
}

std::optional<AddressRange> parseAddressRange(std::string_view text) {
    const std::size_t slash = text.find('/');
    boost::system::error_code error;
    const auto base = ip::make_address(std::string(text.substr(0, slash)), error);
    if (error) {
        return std::nullopt;
    }
    AddressRange range{plain(base), 0};
    const unsigned bits = range.base.is_v4() ? 32 : 128;
    range.prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        unsigned prefix = 0;
        const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || failed != std::errc() || end != digits.data() + digits.size() ||
            prefix > bits) {
            return std::nullopt;
        }
        range.prefix = prefix;
    }
    return range;
}

ip::address clientAddress(const ip::address& peer, std::span<const std::string_view> forwardedFor,
                          std::span<const AddressRange> trusted) {
    const auto isTrusted = [&](const ip::address& address) {
        return std::any_of(trusted.begin(), trusted.end(),
                           [&](const AddressRange& r) { return r.contains(address); });
    };
    ip::address client = plain(peer);
    if (!isTrusted(client)) {
        return client;
    }
    std::vector<std::string_view> hops;
    for (std::string_view field : forwardedFor) {
        for (std::size_t start = 0; start <= field.size();) {
            const std::size_t comma = std::min(field.find(',', start), field.size());
            hops.push_back(field.substr(start, comma - start));
            start = comma + 1;
        }
    }
    // From the nearest hop outwards: each trusted hop vouches for the one before it.
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        const auto address = parseAddress(*hop);
        if (!address) {
            // Garbage: whoever wrote it is the last one we can name.
            return client;
        }
        client = *address;
        if (!isTrusted(client)) {
            return client;
        }
    }
    return client;
}

std::string clientKey(const ip::address& address, unsigned v6PrefixBits) {
    const ip::address client = plain(address);
    if (client.is_v4() || v6PrefixBits >= 128) {
        return client.to_string();
    }
    auto bytes = client.to_v6().to_bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned kept =
            v6PrefixBits > 8 * i ? std::min(v6PrefixBits - 8 * static_cast<unsigned>(i), 8u) : 0u;
        bytes[i] &= static_cast<unsigned char>(0xff00u >> kept);
    }
    return ip::make_address_v6(bytes).to_string() + "/" + std::to_string(v6PrefixBits);
}

} // namespace tolvex::scores
