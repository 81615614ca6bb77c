#include "host/net/request_target.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace morvik::host {
namespace {

RequestTarget target(const std::string& url) {
  return std::get<RequestTarget>(RequestTarget::parse(url));
}

TEST(RequestTarget, NamesTheHostWithSchemeAndPort) {
  EXPECT_EQ(target("https://a.example/x").host(), "https://a.example:443");
  EXPECT_EQ(target("HTTPS://a.example:443").host(), "https://a.example:443");
  EXPECT_EQ(target("https://a.example:8443/x").host(), "https://a.example:8443");
  EXPECT_EQ(target("http://[::1]:80/x").host(), "http://[::1]:80");
}

TEST(RequestTarget, ShowsNothingSecret) {
  EXPECT_EQ(target("https://user:password@a.example/v1/x?key=1#part").shown(), "https://a.example:443/v1/x");
}

TEST(RequestTarget, LetsPlainHttpGoToEveryAddressOfThisMachine) {
  for (const char* url :
       {"http://127.0.0.1/", "http://127.255.255.254:8080/", "http://[::1]/", "http://[0:0:0:0:0:0:0:1]/",
        "http://localhost/", "http://LocalHost:1/", "http://2130706433/", "http://0x7f.1/"})
    EXPECT_TRUE(std::holds_alternative<RequestTarget>(RequestTarget::parse(url))) << url;
}

TEST(RequestTarget, LetsPlainHttpGoNowhereElse) {
  for (const char* url :
       {"http://126.255.255.255/", "http://128.0.0.1/", "http://0.0.0.0/", "http://[::]/", "http://[::2]/",
        "http://localhost.a.example/", "http://a.localhost/", "http://127.0.0.1.a.example/", "http://127.0.0.256/",
        "http://localhost@a.example/", "http:///x"})
    EXPECT_TRUE(std::holds_alternative<kit::Error>(RequestTarget::parse(url))) << url;
}

}  // namespace
}  // namespace morvik::host
