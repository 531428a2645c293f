#include "host/runtime.hpp"

#include <gtest/gtest.h>

#include "host/channel_body.hpp"
#include "support/fake_app.hpp"

namespace velmo::host {
namespace {

config::ShellConfig test_config() {
  auto config = config::build_shell_config(config::build_settings());
  EXPECT_TRUE(config);
  return config.value_or(config::ShellConfig{});
}

class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest()
      : app_(test_config()), runtime_(app_.config(), [this](Invocation invocation) {
          calls_.push_back(invocation.command);
          if (invocation.command == "known") {
            if (auto* bytes = std::get_if<BytesPayload>(&invocation.payload)) {
              invocation.responder.resolve(Json(bytes->bytes.size()));
            } else {
              invocation.responder.resolve(std::get<Json>(invocation.payload));
            }
            return true;
          }
          if (invocation.command == "failing") {
            invocation.responder.reject("it failed");
            return true;
          }
          return false;
        }) {}

  ChannelResponse call(std::string command, std::string body = "{}",
                       std::optional<std::string> origin = "https://app.velmo.test",
                       std::string window = "main", std::string method = "POST",
                       std::optional<std::string> content_type = "text/plain;charset=UTF-8",
                       ViewId view = 1) {
    ChannelRequest request{method,
                           "velmo-ipc://localhost/" + command,
                           origin,
                           content_type,
                           std::vector<std::uint8_t>(body.begin(), body.end()),
                           std::nullopt};
    return runtime_.handle(std::move(request), PageContext{view, window}, app_);
  }

  testing::FakeApp app_;
  Runtime runtime_;
  std::vector<std::string> calls_;
};

TEST_F(RuntimeTest, AnswersWithTheCommandsValueAndTheCallersOrigin) {
  ChannelResponse response = call("known", R"({"a":1,"b":"x"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"a":1,"b":"x"})");
  EXPECT_EQ(response.allow_origin, "https://app.velmo.test");
  EXPECT_EQ(calls_, std::vector<std::string>{"known"});
}

TEST_F(RuntimeTest, ArgumentsOfAnotherShapeAreRefusedBeforeTheCommandRuns) {
  for (std::string body : {R"({"a":[1,"x"]})", R"({"a":{"b":1}})"}) {
    ChannelResponse response = call("known", body);
    EXPECT_EQ(response.status, 400) << body;
    EXPECT_EQ(response.body, Json(std::string(kNestedArguments)).dump()) << body;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RuntimeTest, AnArrayReachesTheCommandAsAPayloadWithoutKeys) {
  ChannelResponse response = call("known", R"([{},{"a":[1]}])");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "[]");
  EXPECT_EQ(calls_, std::vector<std::string>{"known"});
}

TEST_F(RuntimeTest, AFailureIsOneJsonString) {
  ChannelResponse response = call("failing");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "\"it failed\"");
}

TEST_F(RuntimeTest, BytesArriveAsBytes) {
  ChannelResponse response =
      call("known", "\x01\x02\x03", "velmo://localhost", "main", "POST", std::nullopt);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "3");
}

TEST_F(RuntimeTest, UnknownNamesFromAdmittedPagesAreNotFound) {
  for (std::string name : {"TTS_SPEAK", "tts_speak%20", "tts-speak", "nothing"}) {
    ChannelResponse response = call(name);
    EXPECT_EQ(response.status, 400);
    std::string shown = name == "tts_speak%20" ? "tts_speak " : name;
    EXPECT_EQ(response.body, Json("Command " + shown + " not found").dump());
  }
}

TEST_F(RuntimeTest, UnknownNamesInTheHostsNamespaceNeverReachTheHandler) {
  for (std::string name : {"host.even$.listen", "host.app", "host.", "host.app.name.x"}) {
    ChannelResponse response = call(name);
    EXPECT_EQ(response.status, 400) << name;
    EXPECT_EQ(response.body, Json("Command " + name + " not found").dump());
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RuntimeTest, RefusedCallsRunNothing) {
  struct Case {
    std::string origin;
    std::string window;
  } cases[] = {{"https://other.example.test", "main"},
               {"http://app.velmo.test", "main"},
               {"https://velmo.test", "main"},
               {"https://app.velmo.test", "second"}};
  for (const Case& c : cases) {
    for (std::string command : {"known", "velmo_update_begin", "host.app.name", "nothing"}) {
      ChannelResponse response = call(command, "{}", c.origin, c.window);
      EXPECT_EQ(response.status, 400);
      EXPECT_EQ(response.body, Json("Command " + command + " not allowed by ACL").dump())
          << c.origin << " " << c.window;
    }
    ChannelResponse listen =
        call("host.event.listen", R"({"event":"e","handler":1})", c.origin, c.window);
    EXPECT_EQ(listen.status, 400);
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(runtime_.event_scripts("e", "{}").empty());
}

TEST_F(RuntimeTest, RequestsWithoutAnOriginOrNotPostedAreRefusedFirst) {
  EXPECT_EQ(call("known", "{}", std::nullopt).status, 403);
  EXPECT_EQ(call("known", "{}", "null").status, 403);
  EXPECT_EQ(call("known", "{}", "").status, 403);
  EXPECT_EQ(call("known", "{}", "https://app.velmo.test", "main", "GET").status, 403);
  EXPECT_EQ(call("known", "{}", "https://app.velmo.test", "main", "OPTIONS").status, 403);
  EXPECT_FALSE(call("known", "{}", std::nullopt).allow_origin);
  EXPECT_TRUE(calls_.empty());
}

// What the back end asks before it touches a body: the refusals of handle(), and a body the
// channel does not read, answered to the page without reading it.
TEST_F(RuntimeTest, RefusalComesBeforeTheBody) {
  struct Case {
    std::string method;
    std::optional<std::string> origin;
    std::string window;
    std::optional<std::string> content_type;
    std::optional<int> status;  // nullopt: the body may be read
    std::string body;
  } cases[] = {
      {"POST", "https://app.velmo.test", "main", "text/plain;charset=UTF-8", std::nullopt, ""},
      {"POST", "https://app.velmo.test", "main", "application/octet-stream", std::nullopt, ""},
      {"POST", "velmo://localhost", "main", "application/json", std::nullopt, ""},
      {"GET", "https://app.velmo.test", "main", "text/plain", 403,
       "\"the channel takes POST requests only\""},
      {"POST", std::nullopt, "main", std::nullopt, 403, "\"request without an origin\""},
      {"POST", "null", "main", "text/plain", 403, "\"request without an origin\""},
      {"POST", "https://other.example.test", "main", std::nullopt, 400,
       "\"Command known not allowed by ACL\""},
      {"POST", "https://app.velmo.test", "second", "text/plain", 400,
       "\"Command known not allowed by ACL\""},
      {"POST", "https://app.velmo.test", "main", std::nullopt, 400,
       Json(std::string(kUnreadableBody)).dump()},
      {"POST", "https://app.velmo.test", "main", "multipart/form-data; boundary=x", 400,
       Json(std::string(kUnreadableBody)).dump()},
      {"POST", "https://app.velmo.test", "main", "application/x-www-form-urlencoded", 400,
       Json(std::string(kUnreadableBody)).dump()},
  };
  for (const Case& c : cases) {
    ChannelRequest request{c.method,    "velmo-ipc://localhost/known", c.origin, c.content_type, {},
                           std::nullopt};
    auto refused = runtime_.refusal(request, PageContext{1, c.window});
    std::string what = c.method + " " + c.origin.value_or("(none)") + " " + c.window + " " +
                       c.content_type.value_or("(none)");
    ASSERT_EQ(refused.has_value(), c.status.has_value()) << what;
    if (refused) {
      EXPECT_EQ(refused->status, *c.status) << what;
      EXPECT_EQ(refused->body, c.body) << what;
    }
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RuntimeTest, ABodyThatCouldNotBeReadIsAnsweredWithWhyAndRunsNothing) {
  ChannelRequest request{
      "POST", "velmo-ipc://localhost/known", "https://app.velmo.test", "text/plain",
      {},     std::string(kBodyTooLarge)};
  ChannelResponse response = runtime_.handle(std::move(request), PageContext{1, "main"}, app_);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, Json(std::string(kBodyTooLarge)).dump());
  EXPECT_EQ(response.allow_origin, "https://app.velmo.test");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RuntimeTest, MalformedJsonIsRejectedBeforeTheCommand) {
  ChannelResponse response = call("known", "{oops");
  EXPECT_EQ(response.status, 400);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RuntimeTest, AnswersTheApplicationQueries) {
  EXPECT_EQ(call("host.app.name").body, "\"Velmo-wallet\"");
  EXPECT_EQ(call("host.app.version", "{}", "velmo://localhost").body, "\"1.0.0\"");
  EXPECT_EQ(call("host.nothing").body, Json("Command host.nothing not found").dump());
}

TEST_F(RuntimeTest, EventsReachOnlyDocumentsThatListen) {
  EXPECT_EQ(call("host.event.listen", R"({"event":"velmo://update-progress","handler":7})").status,
            200);
  EXPECT_EQ(call("host.event.listen", R"({"event":"other","handler":8})", "https://app.velmo.test",
                 "main", "POST", "text/plain", 2)
                .status,
            200);
  auto scripts = runtime_.event_scripts("velmo://update-progress", R"({"received":1})");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].first, 1u);
  EXPECT_EQ(scripts[0].second,
            "window.__VELMO_HOST__&&window.__VELMO_HOST__.__emit(\"velmo://update-progress\","
            "{\"received\":1});");

  // A navigation ends the document's subscriptions.
  runtime_.forget_listeners(1);
  EXPECT_TRUE(runtime_.event_scripts("velmo://update-progress", "{}").empty());
  EXPECT_EQ(runtime_.event_scripts("other", "{}").size(), 1u);

  call("host.event.unlisten", R"({"event":"other","handler":8})", "https://app.velmo.test", "main",
       "POST", "text/plain", 2);
  EXPECT_TRUE(runtime_.event_scripts("other", "{}").empty());
}

TEST_F(RuntimeTest, SubscriptionArgumentsAreChecked) {
  for (std::string body : {"{}", R"({"event":1,"handler":1})", R"({"event":"e","handler":-1})",
                           "[]", R"({"event":"e"})"}) {
    EXPECT_EQ(call("host.event.listen", body).status, 400) << body;
  }
  EXPECT_TRUE(runtime_.event_scripts("e", "{}").empty());
}

}  // namespace
}  // namespace velmo::host
