#include <gtest/gtest.h>

#include "event/payloads.hpp"

using namespace tarnwick;
using namespace tarnwick::event;

TEST(EventPayloads, MarkerWritesEveryKeyWithNulls) {
    TabMarker bare{"marker-t1-1", "here", "2024-01-01T10:00:00+00:00", std::nullopt, std::nullopt};
    EXPECT_EQ(json::write_text(bare),
              R"({"id":"marker-t1-1","label":"here","createdAt":"2024-01-01T10:00:00+00:00",)"
              R"("color":null,"insertedAfterLogId":null})");
    TabMarker full{"marker-t1-2", "x", "t", "#f00", "log-1-2"};
    EXPECT_EQ(
        json::write_text(full),
        R"({"id":"marker-t1-2","label":"x","createdAt":"t","color":"#f00","insertedAfterLogId":"log-1-2"})");
}

TEST(EventPayloads, FieldsAggregated) {
    EXPECT_EQ(json::write_text(FieldsAggregated{std::nullopt, {}}),
              R"({"tabId":null,"fields":{}})");
    FieldsAggregated one{"t1", {}};
    one.fields["level"] = {boost::json::object{{"count", 3}, {"value", "info"}},
                           boost::json::object{{"count", 1}, {"value", "error"}}};
    EXPECT_EQ(
        json::write_text(one),
        R"({"tabId":"t1","fields":{"level":[{"count":3,"value":"info"},{"count":1,"value":"error"}]}})");
}

TEST(EventPayloads, TabWindowUpdated) {
    log_store::LogStore store(10);
    const auto id = store.add_log(boost::json::object{{"Plain", "a"}}).first;
    TabWindowUpdated empty{
        "t1",
        log_store::LogStore(1).get_window({}, log_store::WindowDirection::Latest, 1),
        {},
        {},
        0};
    EXPECT_EQ(
        to_payload_text(empty),
        R"({"tabId":"t1","window":{"logs":[],"has_more_before":false,"has_more_after":false,)"
        R"("total":0,"first_id":null,"last_id":null},"pinnedIds":[],"markers":[],"unfilteredTotal":0})");
    TabWindowUpdated one{"t1",
                         store.get_window({}, log_store::WindowDirection::Latest, 10),
                         {id},
                         {TabMarker{"m", "l", "c", std::nullopt, id}},
                         7};
    EXPECT_EQ(
        to_payload_text(one),
        R"({"tabId":"t1","window":{"logs":[{"Plain":"a","id":")" + id +
            R"("}],"has_more_before":false,"has_more_after":false,"total":1,"first_id":")" + id +
            R"(","last_id":")" + id + R"("},"pinnedIds":[")" + id +
            R"("],"markers":[{"id":"m","label":"l","createdAt":"c","color":null,"insertedAfterLogId":")" +
            id + R"("}],"unfilteredTotal":7})");
    EXPECT_EQ(to_payload_text(one), json::write_text(one));
}
