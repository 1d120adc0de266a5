/*
 * Checks how `bind_arg` turns one member of a JSON payload into a typed value or an exact error
 * text. Most cases sit in a table and run through `bind_error`, which reduces a success to a
 * marker, so the table proves that a value binds but not which value. Separate tests cover the
 * bound values, a bytes payload and payloads that are not objects.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "command_api/command_args.hpp"

namespace tarnwick::command_api {
namespace {

// Gives the error text, or "<bound>" on success. The payload only points at `args`, so both stay
// local and just a string leaves. Malformed JSON in a case throws from the parser instead of
// yielding a binding error.
template <class T>
std::string bind_error(std::string_view args_json, Arg<T> arg) {
    boost::json::value args = boost::json::parse(args_json);
    auto r = bind_arg<T>(Payload{&args, false}, "cmd", arg);
    return r ? std::string("<bound>") : r.error();
}

// Holds the key and command names literally, so each table row must bind the key `k`, and
// `bind_error` must pass `cmd`.
constexpr std::string_view kPrefix = "invalid args `k` for command `cmd`: ";

// The target type is a template argument, so a row can't store it as data. Each row wraps its
// typed call in a lambda without captures, which converts to the plain function pointer `run`.
struct KindCase {
    const char* label;
    std::string (*run)();
    const char* cause;  // nullptr: binds
};

// The causes follow a pattern. The wrong kind of JSON value is an "invalid type", while the right
// kind with unusable content is an "invalid value": for u16, 80.5 is the first and 65536 the
// second. A number written with a fraction or exponent counts as floating point even when it is
// whole, so 1e3 is refused for u64 and shown as `1000.0`. Optional arguments accept null and
// absence but still refuse a wrong type. The limits are tested from both sides for u16, with 65535
// bound and 65536 refused.
const KindCase kKindCases[] = {
    {"text missing", [] { return bind_error("{}", Arg<std::string>{"k"}); },
     "command cmd missing required key k"},
    {"text null", [] { return bind_error(R"({"k":null})", Arg<std::string>{"k"}); },
     "invalid type: null, expected a string"},
    {"text number", [] { return bind_error(R"({"k":5})", Arg<std::string>{"k"}); },
     "invalid type: integer `5`, expected a string"},
    {"text key is case-sensitive", [] { return bind_error(R"({"K":"x"})", Arg<std::string>{"k"}); },
     "command cmd missing required key k"},
    {"optional text null",
     [] { return bind_error(R"({"k":null})", Arg<std::optional<std::string>>{"k"}); }, nullptr},
    {"optional text absent", [] { return bind_error("{}", Arg<std::optional<std::string>>{"k"}); },
     nullptr},
    {"optional text wrong type",
     [] { return bind_error(R"({"k":true})", Arg<std::optional<std::string>>{"k"}); },
     "invalid type: boolean `true`, expected a string"},
    {"flag string", [] { return bind_error(R"({"k":"true"})", Arg<bool>{"k"}); },
     "invalid type: string \"true\", expected a boolean"},
    {"flag null", [] { return bind_error(R"({"k":null})", Arg<bool>{"k"}); },
     "invalid type: null, expected a boolean"},
    {"count negative", [] { return bind_error(R"({"k":-1})", Arg<std::uint64_t>{"k"}); },
     "invalid value: integer `-1`, expected u64"},
    {"count fraction", [] { return bind_error(R"({"k":2.5})", Arg<std::uint64_t>{"k"}); },
     "invalid type: floating point `2.5`, expected u64"},
    {"count written with a fraction",
     [] { return bind_error(R"({"k":10.0})", Arg<std::uint64_t>{"k"}); },
     "invalid type: floating point `10.0`, expected u64"},
    {"count with exponent", [] { return bind_error(R"({"k":1e3})", Arg<std::uint64_t>{"k"}); },
     "invalid type: floating point `1000.0`, expected u64"},
    {"count string", [] { return bind_error(R"({"k":"5"})", Arg<std::uint64_t>{"k"}); },
     "invalid type: string \"5\", expected u64"},
    {"count largest",
     [] { return bind_error(R"({"k":18446744073709551615})", Arg<std::uint64_t>{"k"}); }, nullptr},
    {"count zero", [] { return bind_error(R"({"k":0})", Arg<std::uint64_t>{"k"}); }, nullptr},
    {"port too large", [] { return bind_error(R"({"k":65536})", Arg<std::uint16_t>{"k"}); },
     "invalid value: integer `65536`, expected u16"},
    {"port negative", [] { return bind_error(R"({"k":-1})", Arg<std::uint16_t>{"k"}); },
     "invalid value: integer `-1`, expected u16"},
    {"port largest", [] { return bind_error(R"({"k":65535})", Arg<std::uint16_t>{"k"}); }, nullptr},
    {"port fraction", [] { return bind_error(R"({"k":80.5})", Arg<std::uint16_t>{"k"}); },
     "invalid type: floating point `80.5`, expected u16"},
    {"number integer", [] { return bind_error(R"({"k":800})", Arg<double>{"k"}); }, nullptr},
    {"number string", [] { return bind_error(R"({"k":"1"})", Arg<double>{"k"}); },
     "invalid type: string \"1\", expected f64"},
    {"identifier not a uuid", [] { return bind_error(R"({"k":"abc"})", Arg<Uuid>{"k"}); },
     "invalid value: string \"abc\", expected a UUID string"},
    {"identifier number", [] { return bind_error(R"({"k":1})", Arg<Uuid>{"k"}); },
     "invalid type: integer `1`, expected a UUID string"},
    {"identifier",
     [] { return bind_error(R"({"k":"6f9619ff-8b86-d011-b42d-00cf4fc964ff"})", Arg<Uuid>{"k"}); },
     nullptr},
    {"text list element",
     [] { return bind_error(R"({"k":["a",1]})", Arg<std::vector<std::string>>{"k"}); },
     "invalid type: integer `1`, expected a string"},
    {"text list not an array",
     [] { return bind_error(R"({"k":"a"})", Arg<std::vector<std::string>>{"k"}); },
     "invalid type: string \"a\", expected a sequence"},
    {"json value null",
     [] { return bind_error(R"({"k":null})", Arg<std::optional<boost::json::value>>{"k"}); },
     nullptr},
    {"pending record not an object",
     [] {
         // The second string is the record name that the message shows after "expected struct".
         return bind_error(R"({"k":"tcp"})", Arg<PendingRecord>{"k", "LogSourceType"});
     },
     "invalid type: string \"tcp\", expected struct LogSourceType"},
    {"pending record list element",
     [] {
         // The array itself is accepted and its element 5 is refused, so the name given here
         // describes an element, not the list. Being optional doesn't excuse a bad element.
         return bind_error(R"({"k":[5]})",
                           Arg<std::optional<PendingRecordList>>{"k", "FieldFilterParam"});
     },
     "invalid type: integer `5`, expected struct FieldFilterParam"},
};

TEST(CommandArgs, BindsEachKindOrNamesTheCause) {
    for (const auto& c : kKindCases) {
        // The null test must come first, since a string can't be built from a null pointer.
        const std::string expected =
            c.cause ? std::string(kPrefix) + c.cause : std::string("<bound>");
        // Does not stop at a mismatch, so one run reports every failing row, each by its label.
        EXPECT_EQ(c.run(), expected) << c.label;
    }
}

TEST(CommandArgs, BytesPayloadFailsEvenForOptionalArguments) {
    // The value pointer is null, so the bytes flag has to be settled without reading through it.
    // An absent optional key would normally bind; this call must fail all the same.
    auto r = bind_arg<std::optional<std::string>>(Payload{nullptr, true}, "cmd", {"k"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "invalid args `k` for command `cmd`: command cmd expected a value for key k but "
              "the IPC call used a bytes payload");
}

TEST(CommandArgs, PayloadThatIsNoObjectHasNoMembers) {
    // The string payload equals the key's name, to show that matching text does not pass for a
    // member. For each payload the required argument is reported missing and the optional one
    // binds as absent.
    for (const char* payload : {"[]", "null", "\"k\"", "5"}) {
        EXPECT_EQ(bind_error(payload, Arg<std::string>{"k"}),
                  std::string(kPrefix) + "command cmd missing required key k")
            << payload;
        EXPECT_EQ(bind_error(payload, Arg<std::optional<std::string>>{"k"}), "<bound>") << payload;
    }
}

TEST(CommandArgs, BoundValuesAreTheArgumentValues) {
    boost::json::value args = boost::json::parse(
        R"({"t":"x","f":false,"c":7,"p":9000,"n":0.5,"l":["a","b"],"j":{"z":1}})");
    // Holds a pointer to `args`, which therefore has to outlive each binding below.
    Payload p{&args, false};
    EXPECT_EQ(*bind_arg<std::string>(p, "c", {"t"}), "x");
    EXPECT_EQ(*bind_arg<bool>(p, "c", {"f"}), false);
    EXPECT_EQ(*bind_arg<std::uint64_t>(p, "c", {"c"}), 7u);
    EXPECT_EQ(*bind_arg<std::uint16_t>(p, "c", {"p"}), 9000u);
    // Exact comparison works because 0.5 has an exact binary form.
    EXPECT_EQ(*bind_arg<double>(p, "c", {"n"}), 0.5);
    // The parentheses around the expected vector keep the macro from splitting it at the comma.
    EXPECT_EQ(*bind_arg<std::vector<std::string>>(p, "c", {"l"}),
              (std::vector<std::string>{"a", "b"}));
    auto j = bind_arg<std::optional<boost::json::value>>(p, "c", {"j"});
    // Two layers are checked before the double dereference: the binding succeeded, and the
    // optional holds a value.
    ASSERT_TRUE(j && *j);
    // Compares parsed values, so spacing or key order in the text would not matter.
    EXPECT_EQ(**j, boost::json::parse(R"({"z":1})"));
}

}  // namespace
}  // namespace tarnwick::command_api
