/*
 * Checks that the settings object is taken whole or not at all, and how its file is found, created
 * and read. The first tests turn JSON text into AppSettings and back; the rest go through
 * ensure_settings_file and load_settings, which get the configuration, the store registry and the
 * data directory as one SettingsAccess. The object sits under the key app.settings.v1 in a file
 * that may hold other keys. It is read through the registry, so values set in memory count before
 * they are saved. A rejected object gives no settings, which saves_window_size takes as true.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "settings.hpp"
#include "support/scoped_temp_dir.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::settings {
namespace {

using testing::ScopedTempDir;

// Drops the reason for a refusal, since the callers ask whether the object was accepted and what
// is in it.
std::optional<AppSettings> read_object(const std::string& object_text) {
    auto settings = json::read_text<AppSettings>(object_text);
    if (!settings)
        return std::nullopt;
    return *settings;
}

TEST(AppSettingsReader, AcceptsOrRejectsTheWholeObject) {
    struct Case {
        const char* label;
        const char* text;
        bool accepted;
    };
    // One bad value, nested or not, rejects the object together with its good fields. The integer
    // types set the limits: 65535 is read as a port and 65536 is not, and 4294967296 is one more
    // than 32 bits hold. Unknown keys are skipped, also inside a saved query, but a repeated key
    // is an error.
    const std::vector<Case> cases{
        {"empty object", "{}", true},
        {"unknown key ignored", R"({"saveWindowSize":false,"somethingElse":[1,2]})", true},
        {"nulls read as absent", R"({"fontSize":null,"fieldColors":null})", true},
        {"every key of its type",
         R"({"maxLogLimit":10000,"fontSize":13,"fontFamily":"Mono","visibleFields":["a"],
             "tcpPort":9000,"udpPort":65535,"logFilePath":"/x","fieldOrder":[],
             "fieldColors":[["level","red"]],"displayMode":"table","fieldAliases":{"m":["msg"]},
             "pipeLogsEnabled":true,"pipeLogsPath":"/y","sidebarPinned":false,"sidebarWidth":300,
             "windowWidth":1024,"windowHeight":768,"historySize":50,"queryHistory":["a"],
             "searchTerm":"","fieldFilters":[["level",["error","warn"]]],
             "savedQueries":[{"name":"n","query":"q","extra":1}],"saveWindowSize":true})",
         true},
        {"duplicate key", R"({"fontSize":12,"fontSize":13})", false},
        {"duplicate key inside a saved query",
         R"({"savedQueries":[{"name":"a","name":"b","query":"q"}]})", false},
        {"fractional integer", R"({"fontSize":13.5,"saveWindowSize":false})", false},
        {"negative integer", R"({"maxLogLimit":-1})", false},
        {"port beyond u16", R"({"tcpPort":65536})", false},
        {"u32 beyond range", R"({"windowWidth":4294967296})", false},
        {"text that is a number", R"({"fontSize":"13"})", false},
        {"number where text is wanted", R"({"fontFamily":12})", false},
        {"boolean as text", R"({"saveWindowSize":"false"})", false},
        {"pair of three texts", R"({"fieldColors":[["a","b","c"]]})", false},
        {"pair of one text", R"({"fieldColors":[["a"]]})", false},
        {"pair that is an object", R"({"fieldColors":[{"a":"b"}]})", false},
        {"filter pair with a bad list", R"({"fieldFilters":[["level","error"]]})", false},
        {"saved query without query", R"({"savedQueries":[{"name":"a","query":"b"},{"name":"c"}]})",
         false},
        {"list item of wrong type", R"({"visibleFields":["a",1]})", false},
        {"alias list of numbers", R"({"fieldAliases":{"m":[1]}})", false},
        {"not an object", R"([1,2])", false},
        {"a text", R"("settings")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_object(c.text).has_value(), c.accepted) << c.label;
}

TEST(AppSettingsReader, UnknownKeyLeavesOtherFieldsAbsent) {
    const auto settings = read_object(R"({"saveWindowSize":false,"other":1})");
    ASSERT_TRUE(settings);
    // An absent value does not compare equal to false, so this also proves that the key was read.
    EXPECT_EQ(settings->save_window_size, false);
    EXPECT_FALSE(settings->font_size);
    // An explicit false turns saving off. No settings at all and settings without the key both
    // mean yes.
    EXPECT_FALSE(saves_window_size(settings));
    EXPECT_TRUE(saves_window_size(std::nullopt));
    EXPECT_TRUE(saves_window_size(AppSettings{}));
}

TEST(AppSettingsWriter, WritesAllTwentyThreeKeysInDeclaredOrder) {
    // Absent fields are written as null, not left out, and the reader takes null as absent, so an
    // empty AppSettings survives the round trip. The order here is that of the declaration,
    // whereas the created settings file has its keys sorted.
    const std::string text = json::write_text(AppSettings{});
    EXPECT_EQ(text,
              R"({"maxLogLimit":null,"fontSize":null,"fontFamily":null,"visibleFields":null,)"
              R"("tcpPort":null,"udpPort":null,"logFilePath":null,"fieldOrder":null,)"
              R"("fieldColors":null,"displayMode":null,"fieldAliases":null,"pipeLogsEnabled":null,)"
              R"("pipeLogsPath":null,"sidebarPinned":null,"sidebarWidth":null,"windowWidth":null,)"
              R"("windowHeight":null,"historySize":null,"queryHistory":null,"searchTerm":null,)"
              R"("fieldFilters":null,"savedQueries":null,"saveWindowSize":null})");
    AppSettings s;
    s.field_colors = std::vector<std::pair<std::string, std::string>>{{"level", "red"}};
    s.field_filters =
        std::vector<std::pair<std::string, std::vector<std::string>>>{{"level", {"error"}}};
    s.saved_queries = std::vector<SavedQuery>{{"n", "q"}};
    s.field_aliases = std::map<std::string, std::vector<std::string>>{{"m", {"msg"}}};
    const auto back = json::read_text<AppSettings>(json::write_text(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->field_colors, s.field_colors);
    EXPECT_EQ(back->field_filters, s.field_filters);
    EXPECT_EQ(back->saved_queries->at(0).query, "q");
    EXPECT_EQ(back->field_aliases, s.field_aliases);
}

struct Fixture {
    // Declared first and so destroyed last, after the stores that may have files open in it.
    ScopedTempDir dir;
    settings::SettingsConfig config;
    desktop::KvStoreRegistry stores;
    // Built anew at each call, so a settings_file assigned after construction is picked up. The
    // data directory is named here but not created.
    SettingsAccess access() { return {config, stores, dir.path() / "data"}; }
};

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file for
    // the next reader. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const std::filesystem::path& path) {
    // The marker keeps a missing file apart from an empty one, which the test of untouched files
    // needs.
    return util::read_whole_file(path).value_or(std::string("<missing>"));
}

TEST(SettingsFile, DefaultFileIsNeverCreatedAndReadsAsNothing) {
    Fixture f;
    // Without a custom path there is nothing to ensure: the call succeeds and leaves the default
    // file missing. Its path is still reported.
    EXPECT_TRUE(ensure_settings_file(f.access()));
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "data" / "settings.json"));
    EXPECT_FALSE(load_settings(f.access()));
    EXPECT_EQ(get_settings_file_path(f.access()).value_or(""),
              (f.dir.path() / "data" / "settings.json").string());
}

TEST(SettingsFile, MissingCustomFileIsCreatedWithItsDirectoriesAndNullKeys) {
    Fixture f;
    const auto path = f.dir.path() / "a" / "b" / "custom.json";
    f.config.settings_file = path.string();
    ASSERT_TRUE(ensure_settings_file(f.access()));
    const auto text = read(path);
    auto node = json::parse_node(text);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->keys.size(), 1u);
    EXPECT_EQ(node->keys[0], "app.settings.v1");
    // keys and items run in parallel: items[0] is the value of keys[0].
    const auto& object = node->items[0];
    ASSERT_EQ(object.keys.size(), 23u);
    EXPECT_TRUE(std::is_sorted(object.keys.begin(), object.keys.end()));
    for (const auto& item : object.items)
        EXPECT_TRUE(item.is_null());
    // displayMode comes first in sorted order, whereas maxLogLimit is first in the declaration.
    // The text also fixes the indentation at two spaces a level.
    EXPECT_NE(text.find("\n  \"app.settings.v1\": {\n    \"displayMode\": null,"),
              std::string::npos)
        << text;
    // An object of nulls is still an object: load_settings returns settings with no field set,
    // unlike the missing default file, which gives nothing.
    const auto settings = load_settings(f.access());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(saves_window_size(settings));
    EXPECT_EQ(get_settings_file_path(f.access()).value_or(""), path.string());
}

TEST(SettingsFile, ExistingCustomFileIsNeverTouched) {
    const std::vector<std::pair<const char*, std::string>> contents{
        {"empty", ""},
        {"not JSON", "{{{"},
        {"an array", "[1]"},
        {"a duplicate key", R"({"app.settings.v1":{"fontSize":1,"fontSize":2}})"}};
    for (const auto& [label, content] : contents) {
        // A new registry for each content, so no store image is carried over from the case before.
        Fixture f;
        const auto path = f.dir.path() / "custom.json";
        write(path, content);
        f.config.settings_file = path.string();
        EXPECT_TRUE(ensure_settings_file(f.access())) << label;
        // Reading an unusable file must not leave anything behind that the save_all below would
        // write over it.
        EXPECT_FALSE(load_settings(f.access())) << label;
        EXPECT_TRUE(f.stores.save_all()) << label;  // as at exit
        EXPECT_EQ(read(path), content) << label;
    }
}

TEST(SettingsFile, ReadsThroughTheSharedStoreImage) {
    Fixture f;
    const auto path = f.dir.path() / "data" / "settings.json";
    write(path, R"({"app.settings.v1":{"saveWindowSize":false,"unknown":1},"uiState":{}})");
    auto settings = load_settings(f.access());
    ASSERT_TRUE(settings);
    EXPECT_FALSE(saves_window_size(settings));
    // A value the front end sets is seen before it reaches the disk.
    auto store = f.stores.open(path);
    ASSERT_TRUE(store);
    (*store)->set("app.settings.v1",
                  boost::json::parse(R"({"fontSize":13.5,"saveWindowSize":false})"));
    // 13.5 is refused as fontSize and takes the whole object with it. The object in the file is
    // valid, so getting nothing shows that the value in memory was read.
    EXPECT_FALSE(load_settings(f.access()));
}

TEST(SettingsFile, CustomPathInUncreatableDirectoryFails) {
    Fixture f;
    const auto blocker = f.dir.path() / "file";
    // A regular file where a directory is needed makes the creation fail even for root, which
    // missing permissions would not do.
    write(blocker, "x");
    f.config.settings_file = (blocker / "sub" / "settings.json").string();
    const auto result = ensure_settings_file(f.access());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Failed to create parent directory for settings file: ", 0), 0u)
        << result.error();
}

TEST(SettingsFile, NoDataDirectory) {
    settings::SettingsConfig config;
    desktop::KvStoreRegistry stores;
    // The data directory can be an error instead of a path. load_settings turns that into no
    // settings, while get_settings_file_path passes the text on behind its own prefix.
    SettingsAccess access{config, stores, Err{std::string("no home directory found")}};
    EXPECT_FALSE(load_settings(access));
    EXPECT_EQ(get_settings_file_path(access).error(),
              "Failed to get app data dir: no home directory found");
}

}  // namespace
}  // namespace tarnwick::settings

namespace tarnwick::settings {
namespace {

TEST(SettingsFile, RepeatedKeyInTheFileRejectsTheObjectUntilTheFrontEndSetsIt) {
    testing::ScopedTempDir dir;
    const auto path = dir / "settings.json";
    std::ofstream(path)
        << R"({"app.settings.v1":{"saveWindowSize":true,"saveWindowSize":false},"x":1})";
    settings::SettingsConfig config;
    desktop::KvStoreRegistry stores;
    SettingsAccess access{config, stores, dir.path()};
    EXPECT_FALSE(load_settings(access));
    auto store = stores.open(path);
    ASSERT_TRUE(store);
    (*store)->set("app.settings.v1", boost::json::parse(R"({"saveWindowSize":false})"));
    // set replaced the value as a whole, which removed the repetition, and the same access now
    // sees the new object.
    const auto settings = load_settings(access);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(saves_window_size(settings));
}

}  // namespace
}  // namespace tarnwick::settings
