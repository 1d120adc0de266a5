#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "desktop/bridge_message.hpp"
#include "util/json_answer.hpp"
#include "util/json_writer.hpp"

using namespace tarnwick;

namespace {

// What `answer` writes as the value of a member, in `style`.
std::string written(const json::Answer& answer, json::Style style) {
    std::string out;
    json::Writer w(out, style);
    w.begin_object();
    w.key("value");
    answer.write(w);
    w.end_object();
    return out;
}

}  // namespace

// A text written in parts reads, writes and replies exactly as the same text
// written whole, however it is cut (an empty part, a cut inside a string or
// between members) and in either style.
TEST(JsonAnswer, ATextInPartsIsTheSameAnswerAsTheTextWhole) {
    struct Case {
        const char* label;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"one part", {R"({"logs":[],"total":0})"}},
        {"cut between members", {R"({"logs":[{"a":1},)", R"({"b":[2,3]}],"total":2})"}},
        {"cut inside a string and a number",
         {R"({"logs":[{"message":"time)", R"(out, \"x\""}],"total":12)", "34}"}},
        {"empty parts among them", {"", R"({"a":)", "", R"([true,null]})", ""}},
    };
    for (const auto& c : cases) {
        std::string whole;
        for (const auto& part : c.parts)
            whole += part;
        const json::Answer joined = json::Answer::written(whole);
        json::Answer in_parts = json::Answer::written_in_parts(c.parts);

        EXPECT_TRUE(in_parts.is_written()) << c.label;
        EXPECT_EQ(in_parts.written_size(), whole.size()) << c.label;
        EXPECT_EQ(in_parts.to_text(), whole) << c.label;
        EXPECT_EQ(in_parts.to_value(), boost::json::parse(whole)) << c.label;
        EXPECT_EQ(in_parts.to_value(), joined.to_value()) << c.label;
        for (const auto style : {json::Style::Compact, json::Style::Pretty})
            EXPECT_EQ(written(in_parts, style), written(joined, style)) << c.label;
        EXPECT_EQ(desktop::reply_ok(in_parts), desktop::reply_ok(joined)) << c.label;
        EXPECT_EQ(desktop::reply_ok(in_parts), R"({"ok":)" + whole + "}") << c.label;

        // Taken, the parts are the ones given and the answer holds nothing.
        EXPECT_EQ(in_parts.take_parts(), c.parts) << c.label;
        EXPECT_FALSE(in_parts.is_written()) << c.label;
        EXPECT_EQ(in_parts.written_size(), 0u) << c.label;
        EXPECT_EQ(in_parts.to_text(), "null") << c.label;
    }
}

TEST(JsonAnswer, AGenericValueHasNoWrittenParts) {
    const json::Answer answer(boost::json::parse(R"({"b":1,"a":2})"));
    EXPECT_FALSE(answer.is_written());
    EXPECT_EQ(answer.written_size(), 0u);
    EXPECT_TRUE(answer.parts().empty());
    EXPECT_EQ(answer.to_text(), R"({"a":2,"b":1})");
}
