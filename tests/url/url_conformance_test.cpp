// Runs the web-platform-tests URL parsing data (data/urltestdata.json) through the parser.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "js_json.hpp"
#include "url/url.hpp"

namespace {

using nlohmann::json;

json load_cases() {
  std::ifstream file(VELMO_URL_TESTDATA);
  EXPECT_TRUE(file.is_open()) << "cannot open " << VELMO_URL_TESTDATA;
  std::stringstream text;
  text << file.rdbuf();
  auto all = velmo::url::testing::parse_json_as_javascript(text.str());
  EXPECT_TRUE(all && all->is_array())
      << VELMO_URL_TESTDATA << ": " << (all ? "no array" : all.error());
  json cases = json::array();
  if (all && all->is_array()) {
    for (json& entry : *all) {
      if (entry.is_object()) {
        cases.push_back(std::move(entry));
      }
    }
  }
  return cases;
}

const json& cases() {
  static const json loaded = load_cases();
  return loaded;
}

// Checks one case; returns an empty string on a match, otherwise what differed.
std::string check_case(const json& c) {
  const std::string input = c.at("input").get<std::string>();
  velmo::Result<velmo::url::Url> base;
  if (!c.at("base").is_null()) {
    base = velmo::url::parse(c.at("base").get<std::string>());
    if (!base) {
      return "base does not parse: " + base.error();
    }
  }
  auto url = velmo::url::parse(input, c.at("base").is_null() ? nullptr : &*base);
  if (c.value("failure", false)) {
    return url ? "expected failure, got " + url->href() : "";
  }
  if (!url) {
    return "unexpected failure: " + url.error();
  }
  std::string diff;
  auto expect = [&](const char* key, const std::string& actual) {
    if (c.contains(key) && c.at(key).get<std::string>() != actual) {
      diff += std::string(key) + ": expected \"" + c.at(key).get<std::string>() + "\", got \"" +
              actual + "\"; ";
    }
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username);
  expect("password", url->password);
  expect("host", url->host_with_port());
  expect("hostname", url->hostname());
  expect("port", url->port ? std::to_string(*url->port) : "");
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  expect("origin", url->origin());
  return diff;
}

struct Tally {
  int run = 0;
  int failures_expected = 0;
};

Tally run_cases(bool with_base, const std::set<std::string>& known_failures) {
  Tally tally;
  for (const json& c : cases()) {
    if (c.at("base").is_null() == with_base) {
      continue;
    }
    const std::string input = c.at("input").get<std::string>();
    std::string diff = check_case(c);
    if (known_failures.contains(input)) {
      EXPECT_FALSE(diff.empty()) << "now passes, drop it from the known failures: " << input;
      continue;
    }
    ++tally.run;
    tally.failures_expected += c.value("failure", false) ? 1 : 0;
    EXPECT_EQ(diff, "") << "input: " << json(input).dump()
                        << (with_base ? " base: " + c.at("base").dump() : "");
  }
  return tally;
}

TEST(UrlConformance, EveryAbsoluteCasePasses) {
  Tally tally = run_cases(false, {});
  // Guards against a moved or truncated data file silently running nothing.
  EXPECT_EQ(tally.run, 555);
  EXPECT_EQ(tally.failures_expected, 205);
}

TEST(UrlConformance, EveryRelativeCasePasses) {
  Tally tally = run_cases(true, {});
  EXPECT_EQ(tally.run, 336);
}

}  // namespace
