/*
 * Table tests for the startup-failure report parser and for the summary read for one instance. A
 * report is accepted as an object with a string instanceId, a known cause, an integer port and an
 * optional occupant that is null or has a pid and a name. It is also accepted as an array of three
 * or four values in that order. Duplicate keys at any depth, trailing text, wrong types or ranges,
 * and invalid UTF-8 are rejected. The summary is neutral unless the report parses and its
 * instanceId matches exactly.
 */
#include "server/startup_failure_report.hpp"

#include <gtest/gtest.h>

namespace tovrin::server {
namespace {

// name labels a failure, text is the parser's input, and valid says whether a value must come
// back.
struct ReportCase {
  const char* name;
  const char* text;
  bool valid;
};

TEST(StartupFailureReport, AcceptsOnlyWellFormedReports) {
  // The limits the table pins down: a port from 0 to 65535, and an occupant pid up to 4294967295
  // but not 4294967296. Causes are matched with case, so "Exited" fails. Duplicates fail even for
  // keys that are otherwise ignored.
  const ReportCase cases[] = {
      {"full object",
       R"({"instanceId":"me","cause":"foreign_server","port":8123,"occupant":{"pid":42,"name":"node"}})",
       true},
      {"occupant null", R"({"instanceId":"me","cause":"exited","port":0,"occupant":null})", true},
      {"occupant absent", R"({"instanceId":"me","cause":"exited","port":65535})", true},
      {"unknown keys ignored",
       R"({"instanceId":"me","cause":"exited","port":1,"extra":[1,{"a":1}]})", true},
      {"surrounding white space",
       " \n{\"instanceId\":\"me\",\"cause\":\"exited\",\"port\":1}\r\n\t", true},
      {"array of four", R"(["me","port_owned_by_other",7826,{"pid":4294967295,"name":"x"}])", true},
      {"array of three", R"(["me","spawn_failed",7826])", true},
      {"duplicate top-level key",
       R"({"instanceId":"me","cause":"exited","cause":"exited","port":1})", false},
      {"duplicate ignored key", R"({"instanceId":"me","cause":"exited","port":1,"x":1,"x":2})",
       false},
      {"duplicate key in occupant",
       R"({"instanceId":"me","cause":"exited","port":1,"occupant":{"pid":1,"pid":2,"name":"n"}})",
       false},
      {"trailing text", R"({"instanceId":"me","cause":"exited","port":1} x)", false},
      {"two objects", R"({"instanceId":"me","cause":"exited","port":1}{})", false},
      {"missing port", R"({"instanceId":"me","cause":"exited"})", false},
      {"missing instanceId", R"({"cause":"exited","port":1})", false},
      {"unknown cause", R"({"instanceId":"me","cause":"Exited","port":1})", false},
      {"port as string", R"({"instanceId":"me","cause":"exited","port":"1"})", false},
      {"port too large", R"({"instanceId":"me","cause":"exited","port":65536})", false},
      {"negative port", R"({"instanceId":"me","cause":"exited","port":-1})", false},
      {"fractional port", R"({"instanceId":"me","cause":"exited","port":1.5})", false},
      {"instanceId as number", R"({"instanceId":7,"cause":"exited","port":1})", false},
      {"occupant pid too large",
       R"({"instanceId":"me","cause":"exited","port":1,"occupant":{"pid":4294967296,"name":"n"}})",
       false},
      {"occupant without name",
       R"({"instanceId":"me","cause":"exited","port":1,"occupant":{"pid":1}})", false},
      {"occupant as string", R"({"instanceId":"me","cause":"exited","port":1,"occupant":"n"})",
       false},
      {"array too short", R"(["me","exited"])", false},
      {"array too long", R"(["me","exited",1,null,5])", false},
      {"array with wrong order", R"(["exited","me",1])", false},
      {"bare string", R"("me")", false},
      {"empty", "", false},
      {"truncated", R"({"instanceId":"me","cause":"exi)", false},
      {"invalid UTF-8 in a string", "{\"instanceId\":\"m\xff\",\"cause\":\"exited\",\"port\":1}",
       false},
  };
  for (const auto& c : cases) {
    // Only whether parsing succeeds is checked here; the fields are checked below.
    EXPECT_EQ(parse_startup_failure_report(c.text).has_value(), c.valid) << c.name;
  }
}

TEST(StartupFailureReport, SummarisesOnlyThisInstancesReport) {
  const char* text =
      R"({"instanceId":"me","cause":"port_owned_by_other","port":8123,"occupant":{"pid":42,"name":"node"}})";
  // The cause string maps to its enum value, and the occupant is compared as a pid and name pair.
  const auto mine = read_startup_failure_report(text, "me");
  EXPECT_EQ(mine.port, 8123);
  EXPECT_EQ(mine.cause, StartupFailureCause::PortOwnedByOther);
  EXPECT_EQ(mine.occupant, (Occupant{42, "node"}));

  EXPECT_TRUE(read_startup_failure_report(text, "other").is_neutral());
  // The trailing space makes the id differ, and no trimming happens.
  EXPECT_TRUE(read_startup_failure_report(text, "me ").is_neutral());
  // An unparseable report gives the neutral summary, not an error.
  EXPECT_TRUE(read_startup_failure_report("{}", "me").is_neutral());
}

}  // namespace
}  // namespace tovrin::server
