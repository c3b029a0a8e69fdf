// Which address a request is from: addresses, networks and X-Forwarded-For
// as the gateway believes them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gateway/ClientAddress.h"

namespace tw::gateway {
namespace {

TEST(GatewayClientAddress, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  std::vector<Cidr> trusted{*parseCidr("127.0.0.1"), *parseCidr("10.0.0.0/8")};
  auto ip = [](const char* text) { return *parseIpv4(text); };
  struct Case {
    const char* peer;
    std::optional<std::string> header;
    const char* client;
  };
  for (const Case& c : std::vector<Case>{
           {"198.51.100.7", "1.2.3.4",
            "198.51.100.7"},  // not a proxy of ours: the header is the client's word
           {"127.0.0.1", std::nullopt, "127.0.0.1"},
           {"127.0.0.1", "1.2.3.4", "1.2.3.4"},
           {"127.0.0.1", "6.6.6.6, 1.2.3.4", "1.2.3.4"},   // the client wrote the left one
           {"127.0.0.1", "1.2.3.4, 10.1.1.1", "1.2.3.4"},  // through two proxies of ours
           {"127.0.0.1", "1.2.3.4,10.1.1.1 , 10.2.2.2", "1.2.3.4"},
           {"127.0.0.1", "10.1.1.1", "10.1.1.1"},
           {"127.0.0.1", "1.2.3.4, bogus", "127.0.0.1"},  // a broken hop ends the walk
           {"127.0.0.1", "2001:db8::1", "127.0.0.1"},
           {"127.0.0.1", "", "127.0.0.1"},
       }) {
    SCOPED_TRACE(std::string(c.peer) + " / " + c.header.value_or("(none)"));
    EXPECT_EQ(ipv4Text(clientAddress(ip(c.peer), c.header, trusted)), c.client);
  }
}

TEST(GatewayClientAddress, AddressesAndNetworksParseStrictly) {
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ",
                          "01234.1.1.1", "a.b.c.d", "+1.2.3.4", "1.-2.3.4", "1.2.3.", ".1.2.3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseIpv4(bad));
  }
  EXPECT_EQ(ipv4Text(*parseIpv4("0.0.0.0")), "0.0.0.0");
  EXPECT_EQ(ipv4Text(*parseIpv4("255.255.255.255")), "255.255.255.255");
  auto net = parseCidr("192.168.1.77/24");
  ASSERT_TRUE(net);
  EXPECT_TRUE(net->contains(*parseIpv4("192.168.1.1")));
  EXPECT_FALSE(net->contains(*parseIpv4("192.168.2.1")));
  EXPECT_TRUE(parseCidr("0.0.0.0/0")->contains(*parseIpv4("8.8.8.8")));
  for (const char* bad :
       {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "/8", "10.0.0.0/+8", "10.0.0.0/8 "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseCidr(bad));
  }
}

}  // namespace
}  // namespace tw::gateway
