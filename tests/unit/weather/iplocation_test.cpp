#include "weather/IpLocation.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Error.h"
#include "tests/unit/weather/LoopbackServer.h"

namespace tw::weather {
namespace {

using namespace std::chrono_literals;

// The page is GBK bytes; these are the pieces the fixtures are made of.
const std::string kResult = "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB";  // 查询结果
const std::string kColon = "\xA3\xBA";                           // ：(full width)
const std::string kZhejiang = "\xD5\xE3\xBD\xAD\xCA\xA1";        // 浙江省
const std::string kHangzhouShi = "\xBA\xBC\xD6\xDD\xCA\xD0";     // 杭州市
const std::string kHangzhou = "\xBA\xBC\xD6\xDD";                // 杭州
const std::string kSomeNet = "\xC4\xB3\xCD\xF8\xC2\xE7";         // 某网络
const std::string kBeijing = "\xB1\xB1\xBE\xA9";                 // 北京
const std::string kShi = "\xCA\xD0";                             // 市

const std::string kHangzhouLine = "<td><span>" + kResult + "1" + kColon + "10.0.0.1&nbsp;-&nbsp;" +
                                  kZhejiang + " " + kHangzhouShi + " " + kSomeNet + "</span></td>";

std::string page(const std::string& body) {
  return "<html><head><title>ip</title></head><body><table><tr>" + body +
         "</tr></table></body></html>\r\n";
}

TEST(FilterCity, WorkedExample) {
  std::string window =
      page(kHangzhouLine).substr(page(kHangzhouLine).find(kResult), kLocationWindow);
  EXPECT_EQ(filterCity(window), kZhejiang + " " + kHangzhouShi + " " + kSomeNet + "\r\n");
}

TEST(FilterCity, PiecesAndCuts) {
  struct Case {
    const char* name;
    std::string window;
    std::string collected;
  };
  const Case cases[] = {
      {"no marker", "<span>nothing</span>", ""},
      {"empty", "", ""},
      {"no dash: the marker stays", kResult + "A B</span>", kResult + "A B\r\n"},
      {"two results, cut at the first dash keeps the second whole",
       kResult + "1-x</span><span>" + kResult + "2-y</span>", "x\r\n" + kResult + "2-y\r\n"},
      {"an end tag before the marker adds only CR LF", "</span>" + kResult + "a</span>",
       "\r\n" + kResult + "a\r\n"},
      {"an end tag before a second marker", kResult + "-a</span></span>" + kResult + "b</span>",
       "a\r\n\r\n" + kResult + "b\r\n"},
      {"every &nbsp; goes", kResult + "&nbsp;a&nbsp;&nbsp;-&nbsp;b</span>", "b\r\n"},
      {"&nbsp; rebuilt by a removal stays", kResult + "-&nb&nbsp;sp;x</span>", "&nbsp;x\r\n"},
      {"unfinished piece is kept to the end of the window", kResult + "-" + kBeijing + " rest",
       kBeijing + " rest\r\n"},
      {"unfinished second piece is kept", kResult + "1-a</span>" + kResult + "2 b",
       "a\r\n" + kResult + "2 b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filterCity(c.window), c.collected);
  }
}

TEST(CityFromLocationPage, WorkedExamplesAndEdgeCases) {
  std::string longTail(300, 'x');
  struct Case {
    const char* name;
    std::string page;
    std::string city;
  };
  const Case cases[] = {
      {"worked example", page(kHangzhouLine), kHangzhou},
      {"second worked example",
       page("<span>" + kResult + kColon + "10.0.0.2&nbsp;-&nbsp;" + kBeijing + "</span>"),
       kBeijing},
      {"no result", page("<span>nothing here</span>"), ""},
      {"empty page", "", ""},
      {"no dash: marker and text before the first space go",
       page("<span>" + kResult + " " + kHangzhouShi + "</span>"), kHangzhou},
      {"no dash and no space: the marker stays", page("<span>" + kResult + kBeijing + "</span>"),
       kResult + kBeijing},
      {"several spaces", page("<span>" + kResult + "-a  b " + kHangzhouShi + " c</span>"),
       " b " + kHangzhou},
      {"trimmed at both ends", page("<span>" + kResult + "-\t\r\n " + kBeijing + " \x01</span>"),
       kBeijing},
      {"city only before the first shi",
       page("<span>" + kResult + "-" + kZhejiang + " " + kBeijing + kShi + kHangzhouShi +
            "</span>"),
       kBeijing},
      {"marker beyond the start of the page",
       page(std::string(500, ' ') + "<span>" + kResult + "-" + kZhejiang + " " + kBeijing +
            "</span>"),
       kBeijing},
      {"end tag beyond the window keeps the piece",
       page("<span>" + kResult + "-" + kZhejiang + " " + kHangzhouShi + " " + longTail + "</span>"),
       kHangzhou},
      {"a second result beyond the window is not seen",
       page("<span>" + kResult + "-" + kZhejiang + " " + kBeijing + "</span>" + longTail +
            "<span>" + kResult + "-x y</span>"),
       kBeijing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cityFromLocationPage(c.page), c.city);
  }
}

// The window is a byte count: a marker cut by its end is no marker.
TEST(CityFromLocationPage, WindowIs254Bytes) {
  std::string filler(kLocationWindow - kResult.size() - 1 - 2, 'a');
  std::string inside = "<span>" + kResult + "-" + filler + "ZZ</span>";
  EXPECT_EQ(cityFromLocationPage(inside), filler + "ZZ");
  std::string past = "<span>" + kResult + "-" + filler + "ZZZ</span>";
  EXPECT_EQ(cityFromLocationPage(past), filler + "ZZ");
}

TEST(GetIPCity, FetchesTheRootAndExtracts) {
  std::string body = page(kHangzhouLine);
  test::LoopbackServer server(
      {test::ScriptedReply("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb2312\r\n"
                           "Content-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body)});
  HttpOptions options;
  options.receiveTimeout = 2000ms;
  EXPECT_EQ(getIPCity(server.host(), options), kHangzhou);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST(GetIPCity, AFailedRequestFails) {
  test::LoopbackServer server({{"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}});
  HttpOptions options;
  options.receiveTimeout = 2000ms;
  EXPECT_THROW(getIPCity(server.host(), options), core::Error);
}

}  // namespace
}  // namespace tw::weather
